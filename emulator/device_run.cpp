// Running the device: boot, start programs, wait for them, and take screenshots.
#include <cstdio>

#include "device_run.h"
#include "pphost.h"
#include "pphw.h"
#include "screenshot.h"
#include "windows.h"

namespace emu {

bool StartDevice() {
    if (host::Boot())
        return true;
    std::fprintf(stderr, "ppcemu: the device did not boot: its display driver failed\n");
    return false;
}

int RunProgram(const std::u16string& program, const std::u16string& arguments, DWORD timeoutMs) {
    std::u16string commandLine = arguments;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, nullptr, &info)) {
        std::fprintf(stderr, "ppcemu: cannot start %s\n", host::ToUtf8(program).c_str());
        return -1;
    }
    CloseHandle(info.hThread);
    DWORD exitCode = STILL_ACTIVE;
    if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hProcess);
    return static_cast<int>(exitCode);
}

bool WritePanel(const std::filesystem::path& folder, const std::string& name, bool raw) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto picture = host::CapturePanel();
    std::string error;
    const auto png = folder / (name + ".png");
    if (!WritePng(png, picture.width, picture.height, picture.rgb, &error)) {
        std::fprintf(stderr, "ppcemu: %s\n", error.c_str());
        return false;
    }
    std::printf("%s: %s (%ldx%ld%s)\n", name.c_str(), png.c_str(), long{picture.width},
                long{picture.height}, picture.on ? "" : ", panel off");
    if (raw) {
        const HwDisplay* display = HwGetDisplay();
        const auto file = folder / (name + ".raw");
        const size_t size = static_cast<size_t>(display->stride) * display->height;
        if (!WriteRaw(file, display->videoMemory, size, &error)) {
            std::fprintf(stderr, "ppcemu: %s\n", error.c_str());
            return false;
        }
        std::printf("%s: %s (%ldx%ld, %lu bits, stride %ld, rows top-down)\n", name.c_str(),
                    file.c_str(), long{display->width}, long{display->height},
                    static_cast<unsigned long>(display->bitsPerPixel), long{display->stride});
    }
    return true;
}

} // namespace emu
