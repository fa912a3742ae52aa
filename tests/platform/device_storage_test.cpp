// What a device model says of the device's storage and ROM: the storage's size and what files
// leave free of it, and ROM files a model leaves out (a device built without them), kept with
// the image.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "pphost.h"
#include "windows.h"

namespace {

using DeviceStorage = testing_support::ImageTest;

TEST_F(DeviceStorage, FreeSpaceIsTheModelsStorageLessTheFilesButNotTheRom) {
    host::DeviceModel model = host::CurrentDeviceModel();
    model.storageBytes = 100000;
    host::SetDeviceModel(model);
    ULARGE_INTEGER free{}, total{}, totalFree{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\Windows", &free, &total, &totalFree));
    EXPECT_EQ(total.QuadPart, 100000u);
    EXPECT_EQ(totalFree.QuadPart, free.QuadPart);
    const ULONGLONG before = free.QuadPart;

    std::ofstream(imageFolder() / "root" / "My Documents" / "a.bin") << std::string(1000, 'a');
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\My Documents", &free, nullptr, nullptr));
    EXPECT_EQ(free.QuadPart, before - 1000);

    // More files than storage: nothing free, never a wrapped-around count.
    model.storageBytes = 10;
    host::SetDeviceModel(model);
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\", &free, nullptr, nullptr));
    EXPECT_EQ(free.QuadPart, 0u);
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"\\No Such Folder", &free, nullptr, nullptr));
}

TEST_F(DeviceStorage, RomFilesTheModelLeavesOutAreNeitherFoundNorListed) {
    ASSERT_NE(GetFileAttributesW(u"\\Windows\\Scribble.exe"), INVALID_FILE_ATTRIBUTES);
    host::DeviceModel model = host::CurrentDeviceModel();
    model.romLeavesOut = {u"SCRIBBLE.EXE"}; // any case
    host::SetDeviceModel(model);
    auto listed = [] {
        WIN32_FIND_DATAW found;
        const HANDLE find = FindFirstFileW(u"\\Windows\\Scrib*", &found);
        if (find == INVALID_HANDLE_VALUE)
            return false;
        FindClose(find);
        return true;
    };
    EXPECT_EQ(GetFileAttributesW(u"\\Windows\\Scribble.exe"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(listed());
    EXPECT_EQ(LoadLibraryW(u"Scribble.exe"), nullptr);

    // Kept with the image; a model without the list brings the file back.
    host::CloseImage();
    ASSERT_TRUE(host::OpenImage(imageFolder()));
    EXPECT_EQ(host::CurrentDeviceModel().romLeavesOut,
              std::vector<std::u16string>{u"SCRIBBLE.EXE"});
    EXPECT_FALSE(listed());
    host::SetDeviceModel(host::DeviceModel{});
    EXPECT_TRUE(listed());
}

} // namespace
