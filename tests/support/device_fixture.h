// A fresh device image for each test, in a temporary folder, with the build's ROM.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

namespace testing_support {

class ImageTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    const std::filesystem::path& imageFolder() const { return folder_; }

  private:
    std::filesystem::path folder_;
};

// A folder under the system's temporary folder that no other test uses.
std::filesystem::path UniqueTempFolder(const char* prefix);

} // namespace testing_support
