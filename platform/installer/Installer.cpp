#include "Installer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "Cabinet.h"
#include "PackageManifest.h"
#include "appsetup.h"

namespace installer {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- Files ----------------------------------------------------------------------------------

bool ReadDeviceFile(LPCWSTR path, Bytes& bytes) {
    // Sharing for reading lets the file be opened while others read it, but not while someone has
    // it open for writing.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // A nonzero high part means 4 GiB or more, which a single ReadFile with a DWORD count cannot
    // take; such files are refused.
    bool ok = size != INVALID_FILE_SIZE && high == 0;
    if (ok) {
        bytes.resize(size);
        DWORD read = 0;
        // An empty file succeeds without a read. A short read counts as failure, so a true result
        // means `bytes` holds the full file.
        ok = size == 0 || (ReadFile(file, bytes.data(), size, &read, nullptr) && read == size);
    }
    CloseHandle(file);
    return ok;
}

bool WriteDeviceFile(LPCWSTR path, const Bytes& bytes) {
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        bytes.empty() ||
        (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size());
    CloseHandle(file);
    if (!ok)
        DeleteFileW(path);
    return ok;
}

bool Exists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file of the device's own storage, as opposed to one of the ROM or none at all.
bool InStorage(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_INROM) &&
           !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Serves file paths and registry keys alike: "\Programs\Tool" gives "\Programs", while "\Programs"
// and "Software" both give an empty string. That empty result ends the recursion in MakeFolder and
// MakeKey.
std::u16string ParentOf(const std::u16string& path) {
    const size_t slash = path.rfind(u'\\');
    return slash == std::u16string::npos || slash == 0 ? std::u16string() : path.substr(0, slash);
}

std::u16string Utf16(const std::string& text) {
    std::u16string out;
    Utf8ToUtf16(text, out);
    return out;
}

// ---- Registry -------------------------------------------------------------------------------

bool KeyExists(const std::u16string& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

struct StoredValue {
    DWORD type = 0;
    std::vector<BYTE> data;
};

// Gives nullopt for a missing key, a missing value and a failed query alike. The type is kept with
// the raw bytes so that RollBack can write the value back unchanged.
std::optional<StoredValue> ReadValue(const std::u16string& key, const std::u16string& name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, &handle) != ERROR_SUCCESS)
        return std::nullopt;
    StoredValue value;
    DWORD size = 0;
    // The first query asks only for the size, the second fetches the data. The resize after it
    // trims the buffer if the value became shorter in between.
    LONG status = RegQueryValueExW(handle, name.c_str(), nullptr, &value.type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        value.data.resize(size);
        status = RegQueryValueExW(handle, name.c_str(), nullptr, &value.type,
                                  value.data.empty() ? nullptr : value.data.data(), &size);
        value.data.resize(size);
    }
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

bool WriteValue(const std::u16string& key, const std::u16string& name, DWORD type, const void* data,
                DWORD size) {
    HKEY handle = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, 0, nullptr, &handle,
                        &disposition) != ERROR_SUCCESS)
        return false;
    const LONG status =
        RegSetValueExW(handle, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

// A value that is already gone counts as deleted, so rollback and a repeated removal can call this
// without checking first.
bool DeleteValue(const std::u16string& key, const std::u16string& name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, &handle) != ERROR_SUCCESS)
        return true; // the key is gone, and the value with it
    const LONG status = RegDeleteValueW(handle, name.c_str());
    RegCloseKey(handle);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// True when the key holds neither values nor subkeys (or is gone).
bool KeyEmpty(const std::u16string& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, &handle) != ERROR_SUCCESS)
        return true;
    DWORD subKeys = 0;
    DWORD values = 0;
    const LONG status = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subKeys, nullptr,
                                         nullptr, &values, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(handle);
    // A failed query reports the key as not empty, which makes RemoveApplication keep it.
    return status == ERROR_SUCCESS && subKeys == 0 && values == 0;
}

// Each item ends with a NUL and one more NUL ends the list: {"a", "bc"} becomes 6 units, 12 bytes.
// An empty list is a lone NUL. Items must not be empty, because ReadList takes an empty item for
// the end.
bool WriteList(const std::u16string& key, const std::u16string& name,
               const std::vector<std::u16string>& items) {
    std::u16string joined;
    for (const auto& item : items) {
        joined += item;
        joined += u'\0';
    }
    joined += u'\0';
    return WriteValue(key, name, REG_MULTI_SZ, joined.data(),
                      static_cast<DWORD>(joined.size() * sizeof(char16_t)));
}

// A missing value or one of another type reads as an empty list, so callers simply have nothing to
// loop over.
std::vector<std::u16string> ReadList(const std::u16string& key, const std::u16string& name) {
    std::vector<std::u16string> items;
    auto value = ReadValue(key, name);
    if (!value || value->type != REG_MULTI_SZ)
        return items;
    // The size is rounded down to whole UTF-16 units, dropping an odd last byte. Copying into a
    // u16string also gives the text proper alignment, which the byte buffer does not promise.
    std::u16string text(value->data.size() / sizeof(char16_t), u'\0');
    std::copy(value->data.begin(), value->data.begin() + static_cast<ptrdiff_t>(text.size() * 2),
              reinterpret_cast<BYTE*>(text.data()));
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(u'\0', start);
        // For "a", NUL, "bc", NUL, NUL the finds end at 1 and 4, and the third item, starting at
        // 5, is empty and stops the loop. Without a closing NUL, `end` is npos and substr takes
        // the rest of the text.
        const std::u16string item = text.substr(start, end - start);
        if (item.empty())
            break;
        items.push_back(item);
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
    return items;
}

std::u16string AppKey(const std::u16string& app) {
    return std::u16string(kAppsKey) + u"\\" + app;
}

// ---- The journal of an installation ---------------------------------------------------------

// Everything an installation changed, in order, so that a failure can put it all back.
struct Journal {
    std::vector<std::u16string> createdFolders; // shallowest first
    struct FileChange {
        std::u16string path;
        std::optional<Bytes> previous; // the storage file it replaced
    };
    std::vector<FileChange> files;
    std::vector<std::u16string> createdKeys; // shallowest first
    struct ValueChange {
        std::u16string key, name;
        std::optional<StoredValue> previous;
    };
    std::vector<ValueChange> values;

    // Walks up to the nearest existing folder and creates downwards from there, so parents are
    // recorded before children. With only "\Programs" present, "\Programs\Tool\Data" records
    // "\Programs\Tool" and then "\Programs\Tool\Data". Folders that were there before are not
    // recorded, so rollback leaves them alone.
    bool MakeFolder(const std::u16string& path) {
        if (path.empty() || Exists(path))
            return true;
        if (!MakeFolder(ParentOf(path)))
            return false;
        if (!CreateDirectoryW(path.c_str(), nullptr))
            return false;
        createdFolders.push_back(path);
        return true;
    }

    bool PutFile(const std::u16string& path, const Bytes& bytes) {
        if (!MakeFolder(ParentOf(path)))
            return false;
        // `previous` stays empty for a new path and for a ROM file; rollback then only deletes
        // what was written.
        FileChange change{path, std::nullopt};
        if (InStorage(path)) {
            Bytes old;
            if (!ReadDeviceFile(path.c_str(), old))
                return false;
            change.previous = std::move(old);
            // A module in use keeps the file it mapped; the new one takes a fresh file.
            if (!DeleteFileW(path.c_str()))
                return false;
        }
        // Recorded before the write: the old file is already deleted here, so a failed write must
        // still leave an entry from which RollBack can restore it.
        files.push_back(std::move(change));
        return WriteDeviceFile(path.c_str(), bytes);
    }

    // The same upward walk as MakeFolder, for keys under HKEY_LOCAL_MACHINE. Creating one level at
    // a time matters because RegCreateKeyExW would make missing parents itself, and they would go
    // unrecorded.
    bool MakeKey(const std::u16string& key) {
        if (key.empty() || KeyExists(key))
            return true;
        if (!MakeKey(ParentOf(key)))
            return false;
        HKEY handle = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, 0, nullptr, &handle,
                            &disposition) != ERROR_SUCCESS)
            return false;
        RegCloseKey(handle);
        createdKeys.push_back(key);
        return true;
    }

    bool PutValue(const std::u16string& key, const std::u16string& name, DWORD type,
                  const void* data, DWORD size) {
        if (!MakeKey(key))
            return false;
        // The old value has to be read before WriteValue replaces it. If the write then fails, the
        // entry does no harm: undoing it rewrites the old value or deletes one that is not there.
        values.push_back({key, name, ReadValue(key, name)});
        return WriteValue(key, name, type, data, size);
    }

    // Undoes the changes newest first, which also handles a target changed twice. A value that
    // went from 1 to 2 to 3 has the entries 1 and 2; going backwards writes 2 and then 1. Results
    // are ignored, so one failed step does not stop the rest.
    void RollBack() {
        for (auto it = values.rbegin(); it != values.rend(); ++it) {
            if (it->previous)
                WriteValue(it->key, it->name, it->previous->type, it->previous->data.data(),
                           static_cast<DWORD>(it->previous->data.size()));
            else
                DeleteValue(it->key, it->name);
        }
        // Deepest first, as RegDeleteKeyW must not meet a parent before its recorded subkeys are
        // gone.
        for (auto it = createdKeys.rbegin(); it != createdKeys.rend(); ++it)
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, it->c_str());
        // Files go before folders, because RemoveDirectoryW takes only empty ones.
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            DeleteFileW(it->path.c_str());
            if (it->previous)
                WriteDeviceFile(it->path.c_str(), *it->previous);
        }
        for (auto it = createdFolders.rbegin(); it != createdFolders.rend(); ++it)
            RemoveDirectoryW(it->c_str());
    }
};

// ---- The setup library ----------------------------------------------------------------------

struct SetupLibrary {
    // Whoever frees the module early must set this to null, or the destructor frees it a second
    // time.
    HMODULE module = nullptr;
    ~SetupLibrary() {
        if (module)
            FreeLibrary(module);
    }
    // Returns null both without a library and without the export, so a caller needs one test to
    // skip an optional entry point.
    template <class Entry>
    Entry Find(LPCWSTR name) const {
        return module ? reinterpret_cast<Entry>(
                            reinterpret_cast<void (*)()>(GetProcAddressW(module, name)))
                      : nullptr;
    }
};

Result Failed(std::u16string message) {
    return {Outcome::Failed, std::move(message)};
}

} // namespace

Result InstallPackage(LPCWSTR packagePath, HWND owner) {
    if (!packagePath || !*packagePath)
        return Failed(u"No package was named.");
    const std::u16string package = packagePath;

    // Read and check the whole package before anything on the device changes.
    Bytes bytes;
    if (!ReadDeviceFile(packagePath, bytes))
        return Failed(u"The package " + package + u" cannot be read.");
    std::vector<CabinetFile> contents;
    std::string error;
    if (!ReadCabinet(bytes, contents, error))
        return Failed(u"The package " + package + u" is damaged (" + Utf16(error) + u").");
    auto find = [&](const std::string& name) -> const CabinetFile* {
        for (const CabinetFile& file : contents)
            if (file.name == name)
                return &file;
        return nullptr;
    };
    const CabinetFile* manifestFile = find(kManifestName);
    if (!manifestFile)
        return Failed(u"The package " + package + u" holds no " + Utf16(kManifestName) + u".");
    Manifest manifest;
    const std::string manifestText(manifestFile->data.begin(), manifestFile->data.end());
    if (!ParseManifest(manifestText, manifest, error))
        return Failed(u"The package's " + Utf16(kManifestName) + u" is not valid (" + Utf16(error) +
                      u").");
    ULONGLONG needed = 0;
    for (const ManifestFile& file : manifest.files) {
        const CabinetFile* content = find(file.cabName);
        if (!content)
            return Failed(u"The package lacks the file " + Utf16(file.cabName) + u".");
        needed += content->data.size();
    }
    const CabinetFile* setupFile = manifest.setup.empty() ? nullptr : find(manifest.setup);
    if (!manifest.setup.empty() && !setupFile)
        return Failed(u"The package lacks its setup library " + Utf16(manifest.setup) + u".");
    if (setupFile)
        needed += setupFile->data.size();
    const std::u16string appKey = AppKey(manifest.app);
    if (ReadValue(appKey, u"Instl"))
        return Failed(manifest.app + u" is installed already; remove it first.");
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(u"\\", &free, nullptr, nullptr) || needed > free.QuadPart)
        return Failed(u"The package needs " + Utf16(std::to_string(needed)) +
                      u" bytes of storage; the device has " + Utf16(std::to_string(free.QuadPart)) +
                      u" bytes free.");

    // The setup library is kept for the removal; its copy is the first change.
    Journal journal;
    SetupLibrary setup;
    std::u16string setupCopy;
    if (setupFile) {
        setupCopy = std::u16string(kSetupFolder) + u"\\" + manifest.app + u".dll";
        if (!journal.PutFile(setupCopy, setupFile->data)) {
            journal.RollBack();
            return Failed(u"The setup library cannot be stored in " + std::u16string(kSetupFolder) +
                          u".");
        }
        setup.module = LoadLibraryW(setupCopy.c_str());
        if (!setup.module) {
            journal.RollBack();
            return Failed(u"The setup library " + Utf16(manifest.setup) + u" cannot be loaded.");
        }
    }
    const auto installInit = setup.Find<pfnINSTALL_INIT>(INSTALL_INIT_NAME);
    const auto installExit = setup.Find<pfnINSTALL_EXIT>(INSTALL_EXIT_NAME);
    if (installInit &&
        installInit(owner, TRUE, FALSE, manifest.installDir.c_str()) != codINSTALL_INIT_CONTINUE) {
        FreeLibrary(setup.module);
        setup.module = nullptr;
        journal.RollBack();
        return {Outcome::Cancelled, {}};
    }

    auto undo = [&](std::u16string message) {
        FreeLibrary(setup.module);
        setup.module = nullptr;
        journal.RollBack();
        return Failed(std::move(message));
    };
    if (!journal.MakeFolder(manifest.installDir))
        return undo(u"The folder " + manifest.installDir + u" cannot be made.");
    std::vector<std::u16string> installed;
    for (const ManifestFile& file : manifest.files) {
        const std::u16string path = InstalledPath(manifest, file);
        if (!journal.PutFile(path, find(file.cabName)->data))
            return undo(u"The file " + path + u" cannot be written.");
        installed.push_back(path);
    }
    std::vector<std::u16string> values;
    for (const ManifestValue& value : manifest.values) {
        const bool ok =
            value.type == REG_DWORD
                ? journal.PutValue(value.key, value.name, REG_DWORD, &value.number,
                                   sizeof value.number)
                : journal.PutValue(value.key, value.name, REG_SZ, value.text.c_str(),
                                   static_cast<DWORD>((value.text.size() + 1) * sizeof(char16_t)));
        if (!ok)
            return undo(u"The registry value " + value.name + u" of " + value.key +
                        u" cannot be written.");
        values.push_back(value.key + u"\t" + value.name);
    }
    // The application's record; the keys made so far are what the removal may take away.
    const std::vector<std::u16string> createdFolders = journal.createdFolders;
    const std::vector<std::u16string> createdKeys = journal.createdKeys;
    const DWORD one = 1;
    bool recorded =
        journal.PutValue(appKey, u"Instl", REG_DWORD, &one, sizeof one) &&
        journal.PutValue(appKey, u"InstallDir", REG_SZ, manifest.installDir.c_str(),
                         static_cast<DWORD>((manifest.installDir.size() + 1) * sizeof(char16_t))) &&
        journal.PutValue(appKey, u"SetupDll", REG_SZ, setupCopy.c_str(),
                         static_cast<DWORD>((setupCopy.size() + 1) * sizeof(char16_t)));
    // The record's lists are written without the journal: the application key goes as a whole.
    recorded = recorded && WriteList(appKey, u"Files", installed) &&
               WriteList(appKey, u"Folders", createdFolders) &&
               WriteList(appKey, u"RegKeys", createdKeys) &&
               WriteList(appKey, u"RegValues", values);
    if (!recorded)
        return undo(u"The application's record under " + appKey + u" cannot be written.");

    if (installExit &&
        installExit(owner, manifest.installDir.c_str(), 0, 0, 0, 0, 0) != codINSTALL_EXIT_DONE)
        return undo(u"The setup library of " + manifest.app + u" undid the installation.");
    return {Outcome::Done, {}};
}

Result RemoveApplication(LPCWSTR appName, HWND owner) {
    if (!appName || !*appName)
        return Failed(u"No application was named.");
    const std::u16string app = appName;
    const std::u16string appKey = AppKey(app);
    // A backslash in the name would make AppKey point to a deeper key, so such a name is treated
    // as not installed.
    if (app.find(u'\\') != std::u16string::npos || !ReadValue(appKey, u"Instl"))
        return Failed(app + u" is not installed.");
    // The stored bytes include the NUL, so "\Tool" is first assigned as 6 units and then cut to 5
    // by the c_str() assignment. A missing or non-string value leaves the text empty.
    std::u16string installDir;
    if (auto value = ReadValue(appKey, u"InstallDir"); value && value->type == REG_SZ)
        installDir.assign(reinterpret_cast<const char16_t*>(value->data.data()),
                          value->data.size() / sizeof(char16_t));
    installDir = installDir.c_str(); // up to its NUL
    std::u16string setupCopy;
    if (auto value = ReadValue(appKey, u"SetupDll"); value && value->type == REG_SZ)
        setupCopy.assign(reinterpret_cast<const char16_t*>(value->data.data()),
                         value->data.size() / sizeof(char16_t));
    setupCopy = setupCopy.c_str();

    SetupLibrary setup;
    if (!setupCopy.empty()) {
        setup.module = LoadLibraryW(setupCopy.c_str());
        // Removal stops here with nothing changed, so the application stays installed and its
        // record intact.
        if (!setup.module)
            return Failed(u"The setup library " + setupCopy + u" cannot be loaded.");
    }
    const auto uninstallInit = setup.Find<pfnUNINSTALL_INIT>(UNINSTALL_INIT_NAME);
    const auto uninstallExit = setup.Find<pfnUNINSTALL_EXIT>(UNINSTALL_EXIT_NAME);
    // Nothing has been deleted yet, so cancelling needs no undo; the SetupLibrary destructor
    // unloads the module.
    if (uninstallInit && uninstallInit(owner, installDir.c_str()) != codUNINSTALL_INIT_CONTINUE)
        return {Outcome::Cancelled, {}};

    // Collects only files that exist in storage and resist deletion. Paths already gone, or now
    // showing a ROM file, are passed over and do not block the removal.
    std::vector<std::u16string> leftFiles;
    for (const auto& path : ReadList(appKey, u"Files"))
        if (Exists(path) && InStorage(path) && !DeleteFileW(path.c_str()))
            leftFiles.push_back(path);
    std::vector<std::u16string> leftValues;
    for (const auto& entry : ReadList(appKey, u"RegValues")) {
        const size_t tab = entry.find(u'\t');
        if (tab == std::u16string::npos)
            continue;
        // Cuts the entry at its first tab, the reverse of the join in InstallPackage. Failed
        // entries are kept whole so that they can be written back to the list.
        if (!DeleteValue(entry.substr(0, tab), entry.substr(tab + 1)))
            leftValues.push_back(entry);
    }
    if (uninstallExit)
        uninstallExit(owner);
    // The module has to be unloaded before its file is deleted at the end.
    FreeLibrary(setup.module);
    setup.module = nullptr;
    // Keys and folders the installation made go only when nothing else was put into them, after
    // the setup library has cleared what it made there.
    const auto keys = ReadList(appKey, u"RegKeys");
    // The list is stored with parents first, so it is walked backwards: once
    // "Software\Tool\Options" is deleted, "Software\Tool" can be found empty in the same pass.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        if (KeyEmpty(*it))
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, it->c_str());
    const auto folders = ReadList(appKey, u"Folders");
    // No emptiness test is needed, as RemoveDirectoryW refuses a folder with contents. Such a
    // folder simply stays and is not reported as a failure.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        RemoveDirectoryW(it->c_str());
    // Shortens the two lists to what is left and keeps the rest of the record, Instl and the setup
    // copy included. The application still counts as installed, and another removal can retry the
    // remainder along with the recorded keys and folders.
    if (!leftFiles.empty() || !leftValues.empty()) {
        WriteList(appKey, u"Files", leftFiles);
        WriteList(appKey, u"RegValues", leftValues);
        std::u16string message = app + u" could not be removed completely; still there:";
        for (const auto& path : leftFiles)
            message += u"\r\n" + path;
        for (const auto& entry : leftValues)
            message += u"\r\n" + entry;
        return Failed(message);
    }
    if (!setupCopy.empty())
        DeleteFileW(setupCopy.c_str());
    // The record goes last, because it holds the lists that a repeated removal would need.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, appKey.c_str());
    return {Outcome::Done, {}};
}

} // namespace installer
