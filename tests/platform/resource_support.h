// A device image whose \Windows holds the resource test modules: TestResources.dll (every kind
// of resource, from test_resources.res.txt) and TestVideoResources.dll (the display filter's
// resource script).
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "pphost.h"
#include "windows.h"

namespace resource_tests {

class ResourceImageTest : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        namespace fs = std::filesystem;
        const fs::path windows = host::HostPathOf(u"\\Windows");
        ASSERT_FALSE(windows.empty());
        for (const char* name : {"TestResources.dll", "TestVideoResources.dll"})
            fs::copy_file(fs::path(TEST_MODULE_FOLDER) / name, windows / name);
        module_ = LoadLibraryW(u"TestResources.dll");
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        if (module_)
            FreeLibrary(module_);
        ImageTest::TearDown();
    }
    HMODULE module() const { return module_; }

    // Sets the device's language, keeping the rest of the model.
    static void SetLanguage(WORD language) {
        host::DeviceModel model = host::CurrentDeviceModel();
        model.languageId = language;
        host::SetDeviceModel(model);
    }

  private:
    HMODULE module_ = nullptr;
};

} // namespace resource_tests
