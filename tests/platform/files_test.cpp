// Device files: path resolution, the ROM overlay, creation modes, file I/O, folders,
// attributes and searches, checked against the host folder the image keeps them in.
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "pphost.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

// Goes straight to the host folder, so a test can prepare files without using the device calls it
// checks. Missing parent folders are made first, and the temporary stream closes at the end of the
// statement, so the text is on the host before the next device call.
void WriteHostFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file. Tests that must
// tell the two apart check fs::exists as well.
std::string ReadHostFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads a whole device file; "<error N>" when it cannot be opened.
std::string ReadDeviceFile(const std::u16string& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<error " + std::to_string(GetLastError()) + ">";
    std::string text;
    char buffer[64];
    DWORD got = 0;
    // A successful read of zero bytes marks the end of the file. Text longer than the 64-byte
    // buffer is gathered over several rounds: 100 bytes come as 64, then 36, then 0.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

// Opens with CREATE_ALWAYS, so a file already there loses its old text. When the open is refused
// nothing else is called before returning, and callers can read the reason from GetLastError.
bool WriteDeviceFile(const std::u16string& path, const std::string& text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    // A write that succeeds but stores fewer bytes than asked also counts as a failure.
    return ok && written == text.size();
}

// Names a search returns, in order.
std::vector<std::string> FindNames(const std::u16string& pattern, DWORD* error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    // A search that matches nothing fails at its first call, so the caller gets an empty list and
    // the reason in error.
    if (find == INVALID_HANDLE_VALUE) {
        if (error)
            *error = GetLastError();
        return names;
    }
    do {
        names.push_back(host::ToUtf8(data.cFileName));
    } while (FindNextFileW(find, &data));
    // This has to come before FindClose, which could change the last error. It tells a listing
    // that ran to its end from one that broke off.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    // A search that worked reports ERROR_SUCCESS, not the ERROR_NO_MORE_FILES that ended the loop,
    // so tables of cases can compare one plain code.
    if (error)
        *error = ERROR_SUCCESS;
    return names;
}

// Lets each test look at the same file from two sides: device calls take paths such as
// \Temp\a.txt, and root() is the host folder behind the device's "\".
class FilesTest : public testing_support::ImageTest {
  protected:
    fs::path root() const { return imageFolder() / "root"; }
};

} // namespace

TEST_F(FilesTest, DevicePathsResolveWithoutRegardToCaseAndNeverLeaveTheRoot) {
    WriteHostFile(root() / "My Documents" / "Notes.txt", "notes");
    const fs::path notes = root() / "My Documents" / "Notes.txt";
    // Pairs a device path with the host path it must resolve to, spelled as the host stores it and
    // not as the device path was typed.
    struct Case {
        const char16_t* path;
        fs::path expected; // empty: nothing there
    };
    // Dots are worked out on the names. In "\Windows\..\My Documents" the ".." cancels "Windows",
    // and after a file name it leads to the file's folder. "\..\..\etc\passwd" stops at the root
    // and so means an "etc" inside the image, which does not exist.
    const Case cases[] = {
        {u"\\My Documents\\Notes.txt", notes},
        {u"/my documents/NOTES.TXT", notes},
        {u"My Documents\\Notes.txt", notes}, // relative: from the root
        {u"\\\\My Documents\\.\\\\Notes.txt", notes},
        {u"\\Windows\\..\\My Documents\\Notes.txt", notes},
        {u"\\..\\..\\My Documents\\Notes.txt", notes}, // ".." at the root stays there
        {u"\\My Documents\\Notes.txt\\..", root() / "My Documents"},
        {u"\\", root()},
        {u"..", root()},
        {u"\\My Documents\\Notes.txt\\x", {}}, // a file is no folder
        {u"\\My Documents\\Note?.txt", {}},    // wildcards name nothing
        {u"\\..\\..\\etc\\passwd", {}},
        {u"\\Missing\\Notes.txt", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::HostPathOf(c.path), c.expected) << host::ToUtf8(c.path);
}

// Needs a host file system that tells case apart; on any other, the second write would replace the
// text of the first and both reads would give "upper".
TEST_F(FilesTest, ExactCaseWinsWhenSeveralCasesExist) {
    WriteHostFile(root() / "Temp" / "readme.txt", "lower");
    WriteHostFile(root() / "Temp" / "README.txt", "upper");
    EXPECT_EQ(ReadDeviceFile(u"\\Temp\\readme.txt"), "lower");
    // Only the folder is misspelled here. That must not spoil the exact match of the file name
    // inside it.
    EXPECT_EQ(ReadDeviceFile(u"\\temp\\README.txt"), "upper");
    // Any other spelling picks one of them, the same one each time.
    const std::string other = ReadDeviceFile(u"\\Temp\\ReadMe.TXT");
    // Which of the two files answers is left open; only a stable choice is required, so the test
    // does not depend on the order in which the host lists a folder.
    EXPECT_TRUE(other == "lower" || other == "upper") << other;
    EXPECT_EQ(ReadDeviceFile(u"\\Temp\\ReadMe.TXT"), other);
}

TEST_F(FilesTest, SymbolicLinksAreNeverFollowed) {
    // The target lies in a folder of its own, reached from the image through one link to the
    // folder and one link to the file.
    const fs::path outside = testing_support::UniqueTempFolder("wc-outside");
    WriteHostFile(outside / "secret.txt", "secret");
    fs::create_directory_symlink(outside, root() / "Temp" / "out");
    fs::create_symlink(outside / "secret.txt", root() / "Temp" / "secret.txt");

    // The two links fail in different ways. A linked folder in the middle of a path counts as a
    // missing folder, while a linked file at its end counts as a missing file, which is error 2
    // below.
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\out\\secret.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(ReadDeviceFile(u"\\Temp\\secret.txt"), "<error 2>");
    // Writing is tried both onto the linked file and through the linked folder, since creating a
    // file could follow a link even where reading does not.
    EXPECT_FALSE(WriteDeviceFile(u"\\Temp\\secret.txt", "overwritten"));
    EXPECT_FALSE(WriteDeviceFile(u"\\Temp\\out\\new.txt", "new"));
    // The links are the only entries in \Temp, so an empty result shows that they are not listed
    // either.
    EXPECT_TRUE(FindNames(u"\\Temp\\*").empty());
    // Read from the host side, because the device cannot see this file and could not show that it
    // was changed.
    EXPECT_EQ(ReadHostFile(outside / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    fs::remove_all(outside);
}

TEST_F(FilesTest, CreationModesFollowThePlatform) {
    // One creation mode tried with or without a file in place. The fields opens and error are
    // separate because a call can succeed and still set an error code.
    struct Case {
        DWORD creation;
        bool exists;
        bool opens;
        DWORD error;          // GetLastError after the call
        const char* contents; // afterwards (null: no file)
    };
    // Each mode appears twice, first without the file and then with it. CREATE_ALWAYS and
    // OPEN_ALWAYS open an existing file and still report ERROR_ALREADY_EXISTS; they differ in that
    // the first empties it and the second keeps "old".
    const Case cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    const fs::path host = root() / "Temp" / "Mode.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE("creation " + std::to_string(c.creation) + (c.exists ? " existing" : ""));
        // Clears what the previous case left behind. Removing a file that is not there is no
        // error, so the first case needs no special treatment.
        fs::remove(host);
        if (c.exists)
            WriteHostFile(host, "old");
        // A value that no case expects, so a call that leaves the last error untouched cannot pass
        // for one that sets ERROR_SUCCESS.
        SetLastError(12345);
        HANDLE file = CreateFileW(u"\\TEMP\\Mode.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  c.creation, 0, nullptr);
        // The last error is checked first, before the checks that follow can make calls that
        // change it.
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(file));
        }
        // The handle is closed by now, so the host file is in its final state. A refused
        // CREATE_NEW must leave "old" as it was.
        EXPECT_EQ(fs::exists(host), c.contents != nullptr);
        if (c.contents) {
            EXPECT_EQ(ReadHostFile(host), c.contents);
        }
        // A missing folder is reported as such in every mode.
        EXPECT_EQ(
            CreateFileW(u"\\Missing\\mode.txt", GENERIC_WRITE, 0, nullptr, c.creation, 0, nullptr),
            INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    }
    // A new file keeps the case it was given.
    ASSERT_TRUE(WriteDeviceFile(u"\\Temp\\MixedCase.Txt", "x"));
    EXPECT_TRUE(fs::exists(root() / "Temp" / "MixedCase.Txt"));
    // Folders are not files.
    EXPECT_EQ(CreateFileW(u"\\Temp", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // Opening a folder is refused, which is a different answer from the file-not-found given for a
    // name that does not exist.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FilesTest, ReadWriteSeekAndTruncateMatchTheHostFile) {
    // The steps below share this one handle and its file position, so their order matters: every
    // expected offset follows from the calls before it.
    HANDLE file = CreateFileW(u"\\Temp\\io.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    EXPECT_EQ(GetFileSize(file, nullptr), 11u);

    // Offset 6 is the "w" of "hello world": five letters and a blank come before it.
    EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
    char buffer[16] = {};
    // Sixteen bytes are asked for and five are left. A short read is a success, and only the count
    // tells how much of the buffer is valid.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "world");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr)); // end of file
    EXPECT_EQ(done, 0u);

    // Five back from the end at 11 is 6, so the next write turns "world" into "World" and leaves
    // the position at 7.
    EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_END), 6u);
    ASSERT_TRUE(WriteFile(file, "W", 1, &done, nullptr));
    // Two back from 7 is 5, and cutting the file there leaves "hello".
    EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_CURRENT), 5u);
    EXPECT_TRUE(SetEndOfFile(file));
    // A position before the start of the file is refused with an error, not moved to 0.
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // With a pointer for the high half the call fills in a 64-bit position. A file of 5 bytes
    // gives 5 in the low half and 0 in the high one.
    LONG high = 0;
    EXPECT_EQ(SetFilePointer(file, 0, &high, FILE_END), 5u);
    EXPECT_EQ(high, 0);
    EXPECT_TRUE(FlushFileBuffers(file));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(ReadHostFile(root() / "Temp" / "io.bin"), "hello");

    // Each handle can do only what it was opened for.
    HANDLE reader =
        CreateFileW(u"\\Temp\\io.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Changing the length needs write access too, just as writing bytes does.
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_TRUE(CloseHandle(reader));
    HANDLE writer =
        CreateFileW(u"\\Temp\\io.bin", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // GENERIC_WRITE does not include the right to read.
    EXPECT_FALSE(ReadFile(writer, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(writer));
    // The same call on the closed handle fails with another code: the handle is now invalid, where
    // before it merely lacked the right.
    EXPECT_FALSE(ReadFile(writer, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, FoldersCopiesAndMoves) {
    EXPECT_TRUE(CreateDirectoryW(u"\\Temp\\Box", nullptr));
    // Folder names are compared without regard to case, so this is the folder made above.
    EXPECT_FALSE(CreateDirectoryW(u"\\temp\\BOX", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryW(u"\\Missing\\Box", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\Box"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));

    ASSERT_TRUE(WriteDeviceFile(u"\\Temp\\Box\\a.txt", "alpha"));
    EXPECT_FALSE(RemoveDirectoryW(u"\\Temp\\Box"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));

    EXPECT_TRUE(CopyFileW(u"\\Temp\\Box\\a.txt", u"\\Temp\\b.txt", TRUE));
    // The last argument forbids overwriting, and B.TXT is the same file to the device as b.txt.
    EXPECT_FALSE(CopyFileW(u"\\Temp\\Box\\a.txt", u"\\Temp\\B.TXT", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    // Refused even though overwriting is allowed here. The read that follows shows that the file
    // was not emptied on the way.
    EXPECT_FALSE(CopyFileW(u"\\Temp\\b.txt", u"\\Temp\\B.txt", FALSE)); // onto itself
    EXPECT_EQ(ReadDeviceFile(u"\\Temp\\b.txt"), "alpha");
    EXPECT_FALSE(CopyFileW(u"\\Temp\\nothing.txt", u"\\Temp\\c.txt", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // A move does not replace an existing file. It reports ERROR_ALREADY_EXISTS where the copy
    // above reported ERROR_FILE_EXISTS.
    EXPECT_FALSE(MoveFileW(u"\\Temp\\b.txt", u"\\Temp\\Box\\A.TXT"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileW(u"\\Temp\\b.txt", u"\\Temp\\B.txt")); // a change of case only
    // A search returns the stored name and not the one typed, so the lower-case pattern shows the
    // new spelling.
    EXPECT_EQ(FindNames(u"\\Temp\\b.txt"), std::vector<std::string>{"B.txt"});
    EXPECT_TRUE(MoveFileW(u"\\Temp\\Box", u"\\My Documents\\Crate"));
    // A folder cannot be moved into itself, as it would end up below its own old place.
    EXPECT_FALSE(MoveFileW(u"\\My Documents\\Crate", u"\\My Documents\\Crate\\Inner"));
    EXPECT_EQ(ReadDeviceFile(u"\\My Documents\\crate\\a.txt"), "alpha");

    EXPECT_TRUE(DeleteFileW(u"\\My Documents\\Crate\\a.txt"));
    EXPECT_FALSE(DeleteFileW(u"\\My Documents\\Crate\\a.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The folder is empty by now, so the refusal is due to its being a folder and not to its
    // contents.
    EXPECT_FALSE(DeleteFileW(u"\\My Documents\\Crate"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(RemoveDirectoryW(u"\\My Documents\\Crate"));
    EXPECT_FALSE(fs::exists(root() / "My Documents" / "Crate"));
    EXPECT_FALSE(RemoveDirectoryW(u"\\"));
}

TEST_F(FilesTest, AttributesProtectReadOnlyFilesAndFollowMoves) {
    ASSERT_TRUE(WriteDeviceFile(u"\\Temp\\keep.txt", "kept"));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\keep.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(
        SetFileAttributesW(u"\\Temp\\KEEP.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\keep.txt"),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // The attribute has to be checked before CREATE_ALWAYS empties the file; the read below would
    // otherwise not find "kept".
    EXPECT_FALSE(WriteDeviceFile(u"\\Temp\\keep.txt", "changed"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(u"\\Temp\\keep.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadDeviceFile(u"\\Temp\\keep.txt"), "kept");

    // The folder is moved and not the file, so attributes remembered by path must be carried along
    // for everything beneath it.
    EXPECT_TRUE(MoveFileW(u"\\Temp", u"\\Moved"));
    EXPECT_EQ(GetFileAttributesW(u"\\Moved\\keep.txt"),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // Setting FILE_ATTRIBUTE_NORMAL drops both earlier attributes, and only then can the file be
    // deleted.
    EXPECT_TRUE(SetFileAttributesW(u"\\Moved\\keep.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(u"\\Moved\\keep.txt"));
    // A new file of the old name starts without the old attributes.
    ASSERT_TRUE(WriteDeviceFile(u"\\Moved\\keep.txt", "new"));
    EXPECT_EQ(GetFileAttributesW(u"\\Moved\\keep.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(u"\\Moved\\gone.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, SearchPatternsMatchWithoutRegardToCase) {
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\find", nullptr));
    for (const char16_t* name : {u"alpha.txt", u"Beta.TXT", u"gamma.doc", u"noext", u"a1.txt"})
        ASSERT_TRUE(WriteDeviceFile(std::u16string(u"\\Temp\\find\\") + name, "x"));
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\find\\Sub", nullptr));
    using Names = std::vector<std::string>;
    // The complete listing, with the subfolder but without entries for "." and "..".
    const Names all = {"a1.txt", "alpha.txt", "Beta.TXT", "gamma.doc", "noext", "Sub"};
    struct Case {
        const char16_t* pattern;
        Names names;
        DWORD error;
    };
    const Case cases[] = {
        {u"\\Temp\\find\\*", all, ERROR_SUCCESS},
        {u"\\Temp\\find\\*.*", all, ERROR_SUCCESS},
        {u"/temp/FIND/*.txt", {"a1.txt", "alpha.txt", "Beta.TXT"}, ERROR_SUCCESS},
        {u"\\Temp\\find\\?????.txt", {"alpha.txt"}, ERROR_SUCCESS},
        {u"\\Temp\\find\\A*", {"a1.txt", "alpha.txt"}, ERROR_SUCCESS},
        {u"\\Temp\\find\\*a*.?o?", {"gamma.doc"}, ERROR_SUCCESS},
        {u"\\Temp\\find\\NOEXT", {"noext"}, ERROR_SUCCESS},
        {u"\\Temp\\find\\sub", {"Sub"}, ERROR_SUCCESS},
        {u"\\Temp\\find\\*.xyz", {}, ERROR_FILE_NOT_FOUND},
        {u"\\Temp\\missing\\*", {}, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        DWORD error = 0;
        auto names = FindNames(c.pattern, &error);
        // The order of a listing is not part of this test. Both lists are sorted by the same rule,
        // which puts capitals first, so "Beta.TXT" comes before "a1.txt" in each.
        std::sort(names.begin(), names.end());
        Names expected = c.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << host::ToUtf8(c.pattern);
        EXPECT_EQ(error, c.error) << host::ToUtf8(c.pattern);
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(u"\\Temp\\find\\sub", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_TRUE(FindClose(find));
    // A search handle is good for one close; the second must fail and not report success.
    EXPECT_FALSE(FindClose(find));
}

// A ROM folder of the test's own, installed for one test.
class RomTest : public FilesTest {
  protected:
    // The base set-up runs first because root() needs the image folder. "Shared.dll" is then put
    // in both the ROM and the image, with different text and case, so a test can tell which one
    // answered. The nested file is there to stay invisible.
    void SetUp() override {
        FilesTest::SetUp();
        rom_ = testing_support::UniqueTempFolder("wc-rom");
        WriteHostFile(rom_ / "ROMMOD.DLL", "rom module");
        WriteHostFile(rom_ / "Shared.dll", "rom shared");
        WriteHostFile(rom_ / "nested" / "deep.dll", "not in rom");
        host::SetRomFolder(rom_);
        WriteHostFile(root() / "Windows" / "shared.DLL", "image shared");
    }
    // The usual ROM folder is put back before the test's own is deleted, so the host is not left
    // pointing at a folder that is gone.
    void TearDown() override {
        host::SetRomFolder(ROM_FOLDER);
        fs::remove_all(rom_);
        FilesTest::TearDown();
    }
    fs::path rom_;
};

TEST_F(RomTest, RomModulesAppearInWindowsReadOnly) {
    // The exact set of attributes a ROM file shows; comparing for equality also rules out
    // additional ones.
    constexpr DWORD kRom = FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_READONLY;
    EXPECT_EQ(GetFileAttributesW(u"\\Windows\\rommod.dll"), kRom);
    EXPECT_EQ(ReadDeviceFile(u"\\windows\\RomMod.dll"), "rom module");
    // The host path leads into the ROM folder and not below root(), since the module is shown in
    // \Windows without being copied there.
    EXPECT_EQ(host::HostPathOf(u"\\Windows\\rommod.dll"), rom_ / "ROMMOD.DLL");
    // Only directly in \Windows, and only files.
    EXPECT_EQ(GetFileAttributesW(u"\\rommod.dll"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(u"\\Windows\\StartUp\\rommod.dll"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(u"\\Windows\\nested"), INVALID_FILE_ATTRIBUTES);

    // Nothing changes a ROM module.
    EXPECT_EQ(
        CreateFileW(u"\\Windows\\rommod.dll", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // CREATE_ALWAYS does not get around the ROM by placing a new file of the same name in the
    // image's \Windows.
    EXPECT_FALSE(WriteDeviceFile(u"\\Windows\\rommod.dll", "replaced"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(u"\\Windows\\rommod.dll"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(MoveFileW(u"\\Windows\\rommod.dll", u"\\Temp\\rommod.dll"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(SetFileAttributesW(u"\\Windows\\rommod.dll", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(RemoveDirectoryW(u"\\Windows"));
    EXPECT_EQ(ReadHostFile(rom_ / "ROMMOD.DLL"), "rom module");

    // A copy out of ROM is an ordinary file.
    EXPECT_TRUE(CopyFileW(u"\\Windows\\rommod.dll", u"\\Temp\\copy.dll", TRUE));
    // The copy takes over the contents but neither the in-ROM nor the read-only attribute, so the
    // write below succeeds.
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\copy.dll"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(WriteDeviceFile(u"\\Temp\\copy.dll", "changed"));
}

TEST_F(RomTest, ImageFilesHideRomModulesOfTheSameName) {
    // The ROM has "Shared.dll", the image "shared.DLL", and this asks for a third spelling. The
    // image's file is hidden behind none of them.
    EXPECT_EQ(ReadDeviceFile(u"\\Windows\\SHARED.dll"), "image shared");
    EXPECT_EQ(GetFileAttributesW(u"\\Windows\\shared.dll"),
              static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    // Unlike a name that exists only in ROM, this one can be written: the change goes to the
    // image's file and the ROM's copy keeps its text.
    EXPECT_TRUE(WriteDeviceFile(u"\\Windows\\shared.dll", "image changed"));
    EXPECT_EQ(ReadHostFile(rom_ / "Shared.dll"), "rom shared");

    // The listing holds each name once, the image's file in place of the ROM's.
    WIN32_FIND_DATAW data;
    // Searches by hand because FindNames returns names only, and the attributes are what shows
    // where each entry came from.
    HANDLE find = FindFirstFileW(u"\\Windows\\*.dll", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::pair<std::string, DWORD>> found;
    do {
        found.emplace_back(host::ToUtf8(data.cFileName), data.dwFileAttributes);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(found.begin(), found.end());
    const std::vector<std::pair<std::string, DWORD>> expected = {
        {"ROMMOD.DLL", FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_READONLY},
        {"shared.DLL", FILE_ATTRIBUTE_NORMAL},
    };
    EXPECT_EQ(found, expected);
    // The image's folders are listed with the ROM.
    auto all = FindNames(u"\\Windows\\*");
    // "nested" is missing from the set although it lies in the ROM folder, as subfolders of the
    // ROM are not shown.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()),
              (std::set<std::string>{"ROMMOD.DLL", "shared.DLL", "Start Menu", "StartUp"}));

    // Deleting the image's file uncovers the ROM module.
    EXPECT_TRUE(DeleteFileW(u"\\Windows\\shared.dll"));
    EXPECT_EQ(ReadDeviceFile(u"\\Windows\\shared.dll"), "rom shared");
    // The name still exists after the first delete, but it now means the ROM module, so the second
    // attempt is denied instead of finding nothing.
    EXPECT_FALSE(DeleteFileW(u"\\Windows\\shared.dll"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}
