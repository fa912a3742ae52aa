// The module loader. Every device module is a host shared object whose file name is the device
// file name; loading by name searches the device's folders, and a module is loaded once per
// host file and reference-counted. The first load runs the module's `DllMain` with
// DLL_PROCESS_ATTACH, the last free runs DLL_PROCESS_DETACH and unloads the object for real
// (modules are built so that nothing pins them), so that loading it again starts afresh.
//
// An HMODULE is the address of a module record; it is accepted only while that record is live.
// The platform library itself answers to "coredll.dll" as a pseudo-module. Exports are found by
// their exact names among the module's own symbols, then in its table of named exports (names
// with "@", which host symbols cannot carry).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device_files.h"
#include "process.h"
#include "resources.h"

namespace fs = std::filesystem;

namespace kernel {

struct Module {
    enum class Kind { Loaded, CoreDll, NkProgram };
    Kind kind = Kind::Loaded;
    std::u16string devicePath; // "\Windows\ZEPVideo.dll", with the case of the file as found
    std::u16string fileName;   // "ZEPVideo.dll"
    dev_t device = 0;          // the host file, which identifies the module
    ino_t inode = 0;
    void* library = nullptr; // dlopen handle (null for NK.EXE's program)
    const link_map* map = nullptr;
    int references = 0;
};

namespace {

constexpr char16_t kCoreDllPath[] = u"\\Windows\\coredll.dll";

struct Loader {
    std::recursive_mutex lock;
    std::set<const Module*> live; // every valid module record, pseudo-modules included
    std::vector<Module*> loaded;  // loaded modules, oldest first
    Module coreDll;
    Module nkProgram;
    // Plain names of the platform library's C++ functions -> their symbols (built on first use).
    std::unordered_map<std::string, std::string> coreDllNames;
    bool coreDllNamesRead = false;
};

// A marker whose address lies in the platform library.
const char kPlatformMarker = 0;

Loader& TheLoader() {
    // No dynamic-linker call here: the first use may come with the kernel lock held, while
    // a module being loaded (holding the dynamic linker's lock) waits for the kernel lock.
    static Loader* loader = [] {
        auto* created = new Loader;
        auto& core = created->coreDll;
        core.kind = Module::Kind::CoreDll;
        core.devicePath = kCoreDllPath;
        core.fileName = u"coredll.dll";
        auto& nk = created->nkProgram;
        nk.kind = Module::Kind::NkProgram;
        nk.devicePath = u"\\Windows\\NK.EXE";
        nk.fileName = u"NK.EXE";
        created->live.insert(&core);
        created->live.insert(&nk);
        return created;
    }();
    return *loader;
}

// Case folding for names, as the device compares file names: ASCII, Latin-1, Greek, Cyrillic.
char16_t Fold(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c + 32);
    if (c < 0xC0)
        return c;
    if (c <= 0xDE && c != 0xD7)
        return static_cast<char16_t>(c + 32);
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return static_cast<char16_t>(c + 32);
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 80);
    return c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

std::u16string LastComponent(std::u16string_view devicePath) {
    return std::u16string(devicePath.substr(devicePath.rfind(u'\\') + 1));
}

// The device path of a host file found by the search: inside the image its own folders and
// name (with their case on disk); a ROM file appears in \Windows.
std::u16string DevicePathOf(const fs::path& host) {
    const fs::path root = ImageRoot();
    if (!root.empty()) {
        const fs::path relative = host.lexically_relative(root);
        if (!relative.empty() && *relative.begin() != "..") {
            std::u16string device;
            for (const auto& part : relative) {
                device += u'\\';
                device += host::FromUtf8(part.string());
            }
            return device;
        }
    }
    return u"\\Windows\\" + host::FromUtf8(host.filename().string());
}

Module* Validate(HMODULE handle) {
    auto* module = reinterpret_cast<const Module*>(handle);
    auto& loader = TheLoader();
    if (!loader.live.contains(module))
        return nullptr;
    return const_cast<Module*>(module);
}

// Reads the platform library's dynamic symbols and keeps each function of the global namespace
// whose plain name is not overloaded ("_Z12GetTickCountv" answers to "GetTickCount"): the
// platform's calls have C++ linkage here, but programs look them up by their plain names.
void ReadCoreDllNames(Loader& loader) {
    loader.coreDllNamesRead = true;
    Dl_info info{};
    if (!dladdr(&kPlatformMarker, &info) || !info.dli_fname)
        return;
    const int fd = ::open(info.dli_fname, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    void* mapped = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        mapped = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return;
    const auto size = static_cast<size_t>(st.st_size);
    const auto* bytes = static_cast<const unsigned char*>(mapped);
    auto inside = [&](size_t offset, size_t length) {
        return offset <= size && length <= size - offset;
    };
    std::set<std::string> overloaded;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes);
    if (inside(0, sizeof(Elf64_Ehdr)) && std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 &&
        header->e_ident[EI_CLASS] == ELFCLASS64 && header->e_shentsize == sizeof(Elf64_Shdr) &&
        inside(header->e_shoff, size_t{header->e_shnum} * sizeof(Elf64_Shdr))) {
        const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes + header->e_shoff);
        for (unsigned s = 0; s < header->e_shnum; ++s) {
            const Elf64_Shdr& symtab = sections[s];
            if (symtab.sh_type != SHT_DYNSYM || symtab.sh_link >= header->e_shnum ||
                symtab.sh_entsize != sizeof(Elf64_Sym) || !inside(symtab.sh_offset, symtab.sh_size))
                continue;
            const Elf64_Shdr& strtab = sections[symtab.sh_link];
            if (!inside(strtab.sh_offset, strtab.sh_size) || strtab.sh_size == 0)
                continue;
            const char* strings = reinterpret_cast<const char*>(bytes + strtab.sh_offset);
            const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes + symtab.sh_offset);
            const size_t count = symtab.sh_size / sizeof(Elf64_Sym);
            for (size_t i = 0; i < count; ++i) {
                const Elf64_Sym& sym = symbols[i];
                if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_shndx == SHN_UNDEF ||
                    sym.st_name >= strtab.sh_size)
                    continue;
                const char* name = strings + sym.st_name;
                const size_t limit = strtab.sh_size - sym.st_name;
                const std::string_view mangled(name, strnlen(name, limit));
                // _Z <length> <name> <parameters>, not a template ('I' follows the name).
                if (mangled.size() < 4 || mangled.substr(0, 2) != "_Z")
                    continue;
                size_t pos = 2;
                size_t length = 0;
                while (pos < mangled.size() && mangled[pos] >= '0' && mangled[pos] <= '9' &&
                       length < 4096)
                    length = length * 10 + static_cast<size_t>(mangled[pos++] - '0');
                if (pos == 2 || length == 0 || pos + length >= mangled.size() ||
                    mangled[pos + length] == 'I')
                    continue;
                std::string plain(mangled.substr(pos, length));
                auto [it, added] = loader.coreDllNames.emplace(plain, std::string(mangled));
                if (!added && it->second != mangled)
                    overloaded.insert(plain);
            }
        }
    }
    ::munmap(mapped, size);
    for (const auto& name : overloaded)
        loader.coreDllNames.erase(name);
}

// An entry of the module's table of named exports (see MODULE_NAMED_EXPORTS), or null. The
// walk never leaves the table: its symbol's size bounds it.
void* NamedExport(const Module* module, const char* name) {
    void* table = dlsym(module->library, MODULE_NAMED_EXPORTS);
    if (!table)
        return nullptr;
    Dl_info info{};
    void* entry = nullptr;
    link_map* owner = nullptr;
    if (!dladdr1(table, &info, &entry, RTLD_DL_SYMENT) || !entry ||
        !dladdr1(table, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) ||
        owner != module->map)
        return nullptr;
    const auto* entries = static_cast<const MODULE_NAMED_EXPORT*>(table);
    const size_t count =
        static_cast<const ElfW(Sym)*>(entry)->st_size / sizeof(MODULE_NAMED_EXPORT);
    for (size_t i = 0; i < count && entries[i].name; ++i) {
        if (std::strcmp(entries[i].name, name) == 0)
            return reinterpret_cast<void*>(entries[i].address);
    }
    return nullptr;
}

// Loader lock: opens the platform library itself as the pseudo-module's library.
void OpenCoreDll(Module& core) {
    Dl_info info{};
    if (!dladdr(&kPlatformMarker, &info) || !info.dli_fname)
        return;
    core.library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    link_map* map = nullptr;
    if (core.library && dlinfo(core.library, RTLD_DI_LINKMAP, &map) == 0)
        core.map = map;
}

// Unloads a module whose references are gone (its detach entry has run).
void Unload(Module* module) {
    auto& loader = TheLoader();
    std::erase(loader.loaded, module);
    loader.live.erase(module);
    dlclose(module->library);
    delete module;
}

BOOL CallEntry(Module* module, DWORD reason) {
    auto entry = reinterpret_cast<DLLMAIN>(ModuleExport(module, "DllMain"));
    if (!entry)
        return TRUE;
    return entry(reinterpret_cast<HANDLE>(ModuleHandle(module)), reason, nullptr);
}

} // namespace

std::recursive_mutex& LoaderLock() {
    return TheLoader().lock;
}

Module* NkProgramModule() {
    return &TheLoader().nkProgram;
}

HMODULE ModuleHandle(Module* module) {
    return reinterpret_cast<HMODULE>(module);
}

std::u16string FolderOf(std::u16string_view devicePath) {
    const size_t slash = devicePath.rfind(u'\\');
    if (slash == std::u16string_view::npos || slash == 0)
        return u"\\";
    return std::u16string(devicePath.substr(0, slash));
}

bool FindModuleFile(std::u16string_view name, std::u16string_view folder, ModuleFile& found) {
    if (name.empty())
        return false;
    std::vector<std::u16string> candidates;
    if (name.front() == u'\\' || name.front() == u'/') {
        candidates.push_back(NormalizeDevicePath(name));
    } else {
        candidates.push_back(
            NormalizeDevicePath(std::u16string(folder) + u'\\' + std::u16string(name)));
        auto windows = NormalizeDevicePath(u"\\Windows\\" + std::u16string(name));
        if (!SameName(windows, candidates.front()))
            candidates.push_back(std::move(windows));
    }
    for (const auto& candidate : candidates) {
        if (SameName(candidate, kCoreDllPath)) {
            found = ModuleFile{{}, kCoreDllPath, true};
            return true;
        }
        fs::path host = FindHostPath(candidate);
        std::error_code error;
        if (host.empty() || !fs::is_regular_file(host, error))
            continue;
        found = ModuleFile{host, DevicePathOf(host), false};
        return true;
    }
    return false;
}

Module* AcquireModule(const ModuleFile& file) {
    auto& loader = TheLoader();
    if (file.coreDll)
        return &loader.coreDll;
    struct stat st {};
    if (::stat(file.host.c_str(), &st) != 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    for (Module* module : loader.loaded) {
        if (module->device == st.st_dev && module->inode == st.st_ino) {
            ++module->references;
            return module;
        }
    }
    dlerror();
    void* library = dlopen(file.host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        std::fprintf(stderr, "cannot load %s: %s\n", host::ToUtf8(file.devicePath).c_str(),
                     reason ? reason : "unknown reason");
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    auto* module = new Module;
    module->devicePath = file.devicePath;
    module->fileName = LastComponent(file.devicePath);
    module->device = st.st_dev;
    module->inode = st.st_ino;
    module->library = library;
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0)
        module->map = map;
    module->references = 1;
    loader.live.insert(module);
    loader.loaded.push_back(module);

    BOOL attached;
    try {
        attached = CallEntry(module, DLL_PROCESS_ATTACH);
    } catch (...) {
        Unload(module); // the loading thread was terminated inside the entry
        throw;
    }
    if (!attached) {
        // A refused attach is followed by the detach, as for any module that goes away.
        try {
            CallEntry(module, DLL_PROCESS_DETACH);
        } catch (...) {
            Unload(module);
            throw;
        }
        Unload(module);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    return module;
}

void ReleaseModule(Module* module) {
    if (module->kind != Module::Kind::Loaded || --module->references > 0)
        return;
    try {
        CallEntry(module, DLL_PROCESS_DETACH);
    } catch (...) {
        Unload(module);
        throw;
    }
    Unload(module);
}

void ReleaseProcessModules(Process& process) {
    std::lock_guard guard(LoaderLock());
    // Newest first; a detach entry that loads another module adds to the list as it goes.
    while (!process.modules.empty()) {
        Module* module = process.modules.back();
        process.modules.pop_back();
        ReleaseModule(module);
    }
    if (process.program && !process.permanent) {
        ReleaseModule(process.program);
        process.program = nullptr;
    }
}

void* ModuleExport(Module* module, const char* name) {
    auto& loader = TheLoader();
    if (module->kind == Module::Kind::CoreDll && !module->library)
        OpenCoreDll(*module);
    if (!module->library)
        return nullptr;
    void* symbol = dlsym(module->library, name);
    if (!symbol && module->kind == Module::Kind::Loaded)
        symbol = NamedExport(module, name);
    if (!symbol && module->kind == Module::Kind::CoreDll) {
        if (!loader.coreDllNamesRead)
            ReadCoreDllNames(loader);
        auto it = loader.coreDllNames.find(name);
        if (it != loader.coreDllNames.end())
            symbol = dlsym(module->library, it->second.c_str());
    }
    if (!symbol)
        return nullptr;
    // dlsym also searches the module's dependencies (the platform library among them): only a
    // symbol defined by the module itself is its export.
    Dl_info info{};
    link_map* owner = nullptr;
    if (!dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) ||
        owner != module->map)
        return nullptr;
    return symbol;
}

// A module's resources are the directory it exports under MODULE_RESOURCES (see resources.h).
const MODULE_RESOURCE_DIRECTORY* ModuleResourceDirectory(HMODULE handle) {
    const auto process = handle ? nullptr : CurrentThread()->process;
    std::lock_guard guard(LoaderLock());
    Module* module = handle ? Validate(handle) : process->program;
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<const MODULE_RESOURCE_DIRECTORY*>(ModuleExport(module, MODULE_RESOURCES));
}

} // namespace kernel

using namespace kernel;

HMODULE LoadLibraryW(LPCWSTR fileName) {
    CheckAlive();
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto process = ContextProcess();
    std::lock_guard guard(LoaderLock());
    ModuleFile file;
    if (!FindModuleFile(fileName, FolderOf(process->devicePath), file)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    Module* module = AcquireModule(file);
    if (!module)
        return nullptr;
    if (module->kind == Module::Kind::Loaded)
        process->modules.push_back(module);
    return ModuleHandle(module);
}

BOOL FreeLibrary(HMODULE handle) {
    CheckAlive();
    const auto process = ContextProcess();
    std::lock_guard guard(LoaderLock());
    Module* module = Validate(handle);
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (module->kind != Module::Kind::Loaded)
        return TRUE;
    // Only a reference this process took can be given back.
    auto it = std::find(process->modules.rbegin(), process->modules.rend(), module);
    if (it == process->modules.rend()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    process->modules.erase(std::next(it).base());
    ReleaseModule(module);
    return TRUE;
}

FARPROC GetProcAddressW(HMODULE handle, LPCWSTR procName) {
    // Lookup by ordinal (a number in place of the name pointer) is not supported.
    if (reinterpret_cast<uintptr_t>(procName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard guard(LoaderLock());
    Module* module = Validate(handle);
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const std::string name = host::ToUtf8(procName);
    void* symbol = name.empty() ? nullptr : ModuleExport(module, name.c_str());
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    const auto process = CurrentThread()->process;
    std::lock_guard guard(LoaderLock());
    if (!moduleName)
        return ModuleHandle(process->program);
    std::u16string key(moduleName);
    std::replace(key.begin(), key.end(), u'/', u'\\');
    const bool isPath = key.find(u'\\') != std::u16string::npos;
    if (isPath)
        key = NormalizeDevicePath(key);
    auto matches = [&](const Module* module) {
        return module && SameName(isPath ? module->devicePath : module->fileName, key);
    };
    auto& loader = TheLoader();
    if (!key.empty()) {
        if (matches(&loader.coreDll))
            return ModuleHandle(&loader.coreDll);
        // The caller's own modules first; then any loaded module, since simulated processes
        // share their modules.
        if (matches(process->program))
            return ModuleHandle(process->program);
        for (Module* module : process->modules) {
            if (matches(module))
                return ModuleHandle(module);
        }
        for (Module* module : loader.loaded) {
            if (matches(module))
                return ModuleHandle(module);
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameW(HMODULE handle, LPWSTR fileName, DWORD size) {
    const auto process = CurrentThread()->process;
    std::lock_guard guard(LoaderLock());
    Module* module = handle ? Validate(handle) : process->program;
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::u16string& path = module->devicePath;
    if (path.size() >= size) {
        // Truncated, and still terminated: the call reports the whole buffer as used.
        std::copy_n(path.begin(), size - 1, fileName);
        fileName[size - 1] = u'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(path.begin(), path.end(), fileName);
    fileName[path.size()] = u'\0';
    return static_cast<DWORD>(path.size());
}

BOOL DisableThreadLibraryCalls(HMODULE handle) {
    std::lock_guard guard(LoaderLock());
    if (!Validate(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE; // thread attach and detach notifications are never sent
}
