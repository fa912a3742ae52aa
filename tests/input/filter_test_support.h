// What the input filters' tests share: installing the stand-in modules into the image, reading
// the registry, looking up exports, and waiting for input that travels through driver threads.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "pphost.h"
#include "registry_readers.h"
#include "windows.h"

namespace input_testing {

// Copies a module of the input tests' folder (`from`, relative to it) into the image's folder
// `to` ("Windows" for the device's \Windows).
inline void InstallInputModule(const std::string& from, const std::string& to = "Windows") {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(INPUT_TEST_MODULE_FOLDER) / from;
    const fs::path folder = host::ImageFolder() / "root" / to;
    fs::create_directories(folder);
    fs::copy_file(source, folder / source.filename(), fs::copy_options::overwrite_existing);
}

using testing_support::ReadNumber;
using testing_support::ReadText;

inline bool Loaded(LPCWSTR module) {
    return GetModuleHandleW(module) != nullptr;
}

// An export of a loaded module, by name; null when either is missing.
template <class Entry>
Entry ExportOf(LPCWSTR module, LPCWSTR name) {
    const HMODULE handle = GetModuleHandleW(module);
    if (!handle)
        return nullptr;
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddressW(handle, name)));
}

// Polls (real time, at most 10 s) until `done` holds.
inline bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The warning shown when the screen-alignment procedure is refused.
inline const std::u16string kAlignmentWarning =
    u"Screen alignment can only be performed in the (Disable Wide Canvas) or the (Default "
    u"Configuration) modes.\r\n\r\nPlease use the Wide Canvas Manager to switch to this "
    u"configuration and try again.";

// The message boxes shown from `first` on that carry the alignment warning, exactly as users
// see it.
inline size_t AlignmentWarningsSince(size_t first) {
    const auto boxes = host::MessageBoxes();
    size_t warnings = 0;
    for (size_t i = first; i < boxes.size(); ++i) {
        warnings += boxes[i].text == kAlignmentWarning && boxes[i].caption == u"Warning" &&
                    boxes[i].flags == 0x40030u;
    }
    return warnings;
}

} // namespace input_testing
