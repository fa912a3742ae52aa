// The device booted with GdiRecorder.dll as its display driver: the device's DDI.DLL behind a
// layer that writes down every call it gets, so that a test sees which escapes reached the
// display driver and which never did.
#pragma once

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "gdi_recorder.h"
#include "pphost.h"
#include "windows.h"

namespace escape_recorder {

// GdiRecorder.dll is built with the graphics tests' modules.
inline std::filesystem::path RecorderFile() {
    return std::filesystem::path(GWES_TEST_MODULE_FOLDER) / "GdiRecorder.dll";
}

// Copies the recorder into \Windows and names it as the display driver, with the wide canvas
// off. Call before host::Boot().
inline void InstallAsDisplayDriver() {
    namespace fs = std::filesystem;
    const fs::path recorder = RecorderFile();
    ASSERT_TRUE(fs::exists(recorder)) << recorder << " is missing";
    fs::copy_file(recorder, host::HostPathOf(u"\\Windows") / "GdiRecorder.dll",
                  fs::copy_options::overwrite_existing);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\GDI\\Drivers", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char16_t name[] = u"GdiRecorder.dll";
    RegSetValueExW(key, u"Display", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
    RegCloseKey(key);
}

// The recorder's log in the booted device; null when it is not the display driver.
inline gdi_recorder::State* Log() {
    HMODULE recorder = GetModuleHandleW(u"GdiRecorder.dll");
    if (!recorder)
        return nullptr;
    const auto state = reinterpret_cast<gdi_recorder::StateFunction>(
        reinterpret_cast<void (*)()>(GetProcAddressW(recorder, u"GdiRecorderState")));
    return state ? state() : nullptr;
}

// The escape codes the display driver received since the last call, in order. Waits until the
// device rests, so that no thread adds to the log while it is read.
inline std::vector<ULONG> TakeEscapes(gdi_recorder::State* log) {
    std::vector<ULONG> codes;
    EXPECT_TRUE(host::WaitDeviceIdle(10000));
    if (!log)
        return codes;
    for (const gdi_recorder::Call& call : log->calls)
        if (call.entry == "DrvEscape")
            codes.push_back(call.escape);
    log->calls.clear();
    return codes;
}

} // namespace escape_recorder
