#include "device_fixture.h"

#include <atomic>
#include <unistd.h>

#include "pphost.h"

namespace testing_support {

std::filesystem::path UniqueTempFolder(const char* prefix) {
    static std::atomic<int> counter{0};
    auto name =
        std::string(prefix) + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    auto folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    return folder;
}

void ImageTest::SetUp() {
    folder_ = UniqueTempFolder("wc-image");
    host::SetRomFolder(ROM_FOLDER);
    ASSERT_TRUE(host::OpenImage(folder_));
}

void ImageTest::TearDown() {
    host::CloseImage();
    // With an error code, a failed deletion does not throw out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

} // namespace testing_support
