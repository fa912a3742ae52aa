// The device image: what a fresh image holds, and that closing and reopening keeps it.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "pphost.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

// A REG_SZ value, or "<error N>".
std::string ReadString(const char16_t* key, const char16_t* name) {
    // Each failure comes back as text rather than an assertion, so a test can compare it like a
    // value. A missing key or value reads "<error 2>", which is ERROR_FILE_NOT_FOUND. A value that
    // exists with a type other than REG_SZ reads "<error 0>", because the query itself succeeded.
    HKEY opened = nullptr;
    LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, 0, &opened);
    if (result != ERROR_SUCCESS)
        return "<error " + std::to_string(result) + ">";
    char16_t text[128] = {};
    // The size goes in as the buffer's capacity in bytes, 256 for 128 char16_t units, not as a
    // count of characters.
    DWORD type = 0, size = sizeof text;
    result = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
    // The key is closed before the result is examined, so both return paths below release it.
    RegCloseKey(opened);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return "<error " + std::to_string(result) + ">";
    return host::ToUtf8(text);
}

DWORD ReadDword(const char16_t* key, const char16_t* name) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, 0, &opened) != ERROR_SUCCESS)
        return 0xDEADBEEF;
    // The same marker stands for a key that does not open, a failed query and a wrong type, so a
    // stored 0xDEADBEEF could not be told from a failure.
    DWORD value = 0xDEADBEEF, type = 0, size = sizeof value;
    if (RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        value = 0xDEADBEEF;
    RegCloseKey(opened);
    return value;
}

bool SetString(const char16_t* key, const char16_t* name, const std::u16string& value) {
    HKEY created = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, 0, nullptr, &created,
                        &disposition) != ERROR_SUCCESS)
        return false;
    // The length is in bytes and includes the terminator: "hello" is stored as (5 + 1) * 2 = 12
    // bytes.
    LONG result =
        RegSetValueExW(created, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(created);
    return result == ERROR_SUCCESS;
}

using ImageTest = testing_support::ImageTest;

} // namespace

TEST_F(ImageTest, FreshImageHoldsTheDeviceFoldersAndDriverEntries) {
    // The fixture has an image open before the test body starts, so nothing here opens one.
    EXPECT_EQ(host::ImageFolder(), imageFolder());
    // The comparison is for equality, not a bit test, so a folder that also carried a hidden or
    // read-only bit would fail.
    for (const char16_t* folder :
         {u"\\Windows", u"\\Windows\\StartUp", u"\\Windows\\Start Menu",
          u"\\Windows\\Start Menu\\Programs", u"\\My Documents", u"\\Program Files", u"\\Temp"})
        EXPECT_EQ(GetFileAttributesW(folder), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY))
            << host::ToUtf8(folder);
    EXPECT_EQ(ReadString(u"System\\GDI\\Drivers", u"Display"), "DDI.DLL");
    EXPECT_EQ(ReadString(u"HARDWARE\\DEVICEMAP\\TOUCH", u"DriverName"), "TOUCH.DLL");
    EXPECT_EQ(ReadString(u"HARDWARE\\DEVICEMAP\\KEYBD", u"DriverName"), "keybddr.dll");
    EXPECT_EQ(ReadDword(u"SYSTEM\\GWE", u"Animate"), 1u);
    // The fresh image is on disk at once.
    std::ifstream saved(imageFolder() / "Registry.reg");
    std::string first;
    std::getline(saved, first);
    // Comparing eight characters ignores whatever follows the signature, such as a carriage return
    // that getline leaves on the line. If the file is missing, first is empty and the check fails
    // without throwing.
    EXPECT_EQ(first.substr(0, 8), "REGEDIT4");
}

TEST_F(ImageTest, ReopeningKeepsRegistryFilesAndAttributes) {
    ASSERT_TRUE(SetString(u"Software\\Test", u"Greeting", u"hello"));
    // This handle is left open on purpose, because the write after CloseImage needs a handle that
    // the image itself had to close.
    HANDLE file =
        CreateFileW(u"\\My Documents\\kept.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "kept", 4, &written, nullptr));
    ASSERT_TRUE(SetFileAttributesW(u"\\My Documents\\kept.txt", FILE_ATTRIBUTE_HIDDEN));

    host::CloseImage();
    EXPECT_TRUE(host::ImageFolder().empty());
    // Closing the image closed its handles.
    EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // With no image open, the registry answers as if the key did not exist, instead of serving
    // values left in memory.
    EXPECT_EQ(ReadString(u"Software\\Test", u"Greeting"), "<error 2>");
    EXPECT_EQ(GetFileAttributesW(u"\\My Documents\\kept.txt"), INVALID_FILE_ATTRIBUTES);
    host::CloseImage(); // nothing open: no effect

    // From here on, what is read must come from the folder, since the checks above showed that the
    // closed image no longer answers.
    ASSERT_TRUE(host::OpenImage(imageFolder()));
    EXPECT_EQ(ReadString(u"Software\\Test", u"Greeting"), "hello");
    EXPECT_EQ(ReadString(u"System\\GDI\\Drivers", u"Display"), "DDI.DLL");
    EXPECT_EQ(GetFileAttributesW(u"\\My Documents\\kept.txt"),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(fs::exists(imageFolder() / "Registry.reg.tmp"));
}

TEST_F(ImageTest, OpeningAnotherImageClosesTheFirst) {
    HANDLE file =
        CreateFileW(u"\\Temp\\first.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetString(u"Software\\Test", u"Which", u"first"));
    const fs::path second = testing_support::UniqueTempFolder("wc-image-second");
    // The test does not create "nested" itself, so opening has to cope with a folder that is not
    // there yet. CloseImage is not called first either, as the switch itself must close the first
    // image.
    ASSERT_TRUE(host::OpenImage(second / "nested"));
    EXPECT_EQ(host::ImageFolder(), second / "nested");
    EXPECT_EQ(ReadString(u"Software\\Test", u"Which"), "<error 2>");
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\first.txt"), INVALID_FILE_ATTRIBUTES);
    // The handle belonged to the first image and ended with it, so there is nothing left to close.
    EXPECT_FALSE(CloseHandle(file));
    // The second image must be closed before its folder is deleted, or the open image would lose
    // its files underneath it.
    host::CloseImage();
    fs::remove_all(second);

    // The first image kept what it had.
    ASSERT_TRUE(host::OpenImage(imageFolder()));
    EXPECT_EQ(ReadString(u"Software\\Test", u"Which"), "first");
    EXPECT_NE(GetFileAttributesW(u"\\Temp\\first.txt"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ImageTest, MalformedRegistryFileFailsToOpen) {
    host::CloseImage();
    {
        std::ofstream broken(imageFolder() / "Registry.reg", std::ios::trunc);
        broken
            << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Ok]\n\"A\"=dword:1\nthis is no line\n";
    }
    std::string why;
    EXPECT_FALSE(host::OpenImage(imageFolder(), &why));
    EXPECT_NE(why.find("Registry.reg: line 5: not a section, value or comment"), std::string::npos)
        << why;
    EXPECT_TRUE(host::ImageFolder().empty());
    EXPECT_EQ(ReadString(u"Software\\Ok", u"A"), "<error 2>");
    EXPECT_EQ(GetFileAttributesW(u"\\Temp"), INVALID_FILE_ATTRIBUTES);
}

// The image's file is read by the desktop editor's rules, so a person can edit it with them,
// and within the registry's bounds.
TEST_F(ImageTest, HandEditedRegistryFileIsReadAsTheEditorReadsIt) {
    host::CloseImage();
    const auto write = [&](const std::string& text) {
        // Binary mode keeps the line ends exactly as given, which matters for the bare carriage
        // returns below.
        std::ofstream file(imageFolder() / "Registry.reg", std::ios::binary | std::ios::trunc);
        file << text;
    };
    // One text covers several liberties: carriage returns alone as line ends, a # comment, extra
    // backslashes closing the key name, a note after a value, and hex data continued past a blank
    // line and a comment. The hex(1) data gives one byte per character and no terminator, and must
    // still read back as a REG_SZ.
    write("REGEDIT4\r\r# edited by hand\r[HKEY_LOCAL_MACHINE\\Software\\Edited\\\\]\r"
          "\"Name\"=\"kept\" ; a note\r\"Path\"=hex(1):25,50,41,\\\r\r  ; the rest\r  54,48,25\r");
    ASSERT_TRUE(host::OpenImage(imageFolder()));
    EXPECT_EQ(ReadString(u"Software\\Edited", u"Name"), "kept");
    EXPECT_EQ(ReadString(u"Software\\Edited", u"Path"), "%PATH%");

    host::CloseImage();
    std::string deep = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE";
    // Each level adds a backslash and 255 characters, so the path grows by 512 * 256 = 131072
    // characters, all in one section line.
    for (int i = 0; i < 512; ++i)
        deep += "\\" + std::string(255, 'k');
    write(deep + "]\n");
    std::string why;
    EXPECT_FALSE(host::OpenImage(imageFolder(), &why));
    EXPECT_NE(why.find("bounds"), std::string::npos) << why;
}
