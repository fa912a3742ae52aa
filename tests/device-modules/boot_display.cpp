// A display driver for the boot tests: the device's DDI.DLL behind a thin layer that writes
// down in the registry how the graphics system brings it up and takes it down, and that refuses
// at the stage a test asks for.
//
// Under HKLM "Software\Tests\BootDisplay": "Calls" (written) lists the calls, separated by
// blanks; "EngineVersion" and "TableSize" (written) hold DrvEnableDriver's first two arguments;
// "Refuse" (read) names the stage that fails: 1 DrvEnableDriver, 2 DrvGetModes (reports no
// modes), 3 DrvEnablePDEV, 4 DrvEnableSurface (hands back a handle that is no engine surface),
// 5 DrvEnableDriver asks for a soft reset after naming DDI.DLL as the display driver.
#include <string>

#include "winddi.h"
#include "windows.h"

namespace {

constexpr WCHAR kKey[] = u"Software\\Tests\\BootDisplay";

enum Stage : DWORD {
    kRefuseDriver = 1,
    kRefuseModes = 2,
    kRefusePdev = 3,
    kRefuseSurface = 4,
    kResetInDriver = 5,
};

DRVENABLEDATA gDevice{}; // DDI.DLL's entries

HKEY OpenKey() {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    return key;
}

DWORD ReadNumber(LPCWSTR name) {
    HKEY key = OpenKey();
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size) !=
        ERROR_SUCCESS)
        value = 0;
    RegCloseKey(key);
    return value;
}

void WriteNumber(LPCWSTR name, DWORD value) {
    HKEY key = OpenKey();
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

bool Refuses(Stage stage) {
    return ReadNumber(u"Refuse") == stage;
}

std::u16string Number(uint64_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value);
    return digits;
}

void Record(const std::u16string& call) {
    HKEY key = OpenKey();
    WCHAR buffer[1024] = {};
    DWORD size = sizeof buffer - sizeof(WCHAR);
    std::u16string calls;
    if (RegQueryValueExW(key, u"Calls", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer),
                         &size) == ERROR_SUCCESS)
        calls = buffer;
    if (!calls.empty())
        calls += u' ';
    calls += call;
    RegSetValueExW(key, u"Calls", 0, REG_SZ, reinterpret_cast<const BYTE*>(calls.c_str()),
                   static_cast<DWORD>((calls.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

ULONG APIENTRY GetModes(HANDLE driver, ULONG bytes, DEVMODEW* modes) {
    Record(u"GetModes:" + Number(bytes) + (modes ? u":buffer" : u":null"));
    if (Refuses(kRefuseModes))
        return 0;
    const ULONG deviceBytes = gDevice.DrvGetModes(driver, 0, nullptr);
    // The device's modes, then one more that the engine must not pick: the first is the panel's.
    if (!modes)
        return deviceBytes + sizeof(DEVMODEW);
    if (bytes < deviceBytes + sizeof(DEVMODEW))
        return 0;
    const ULONG written = gDevice.DrvGetModes(driver, deviceBytes, modes);
    auto* extra = reinterpret_cast<DEVMODEW*>(reinterpret_cast<BYTE*>(modes) + written);
    *extra = modes[0];
    extra->dmPelsWidth = 1;
    extra->dmPelsHeight = 1;
    return written + sizeof(DEVMODEW);
}

DHPDEV APIENTRY EnablePDEV(DEVMODEW* mode, LPWSTR logAddress, ULONG patterns,
                           HSURF* patternSurfaces, ULONG capsBytes, ULONG* caps, ULONG devInfoBytes,
                           DEVINFO* devInfo, HDEV hdev, LPWSTR deviceName, HANDLE driver) {
    Record(u"EnablePDEV:" + Number(mode ? mode->dmPelsWidth : 0) + u"x" +
           Number(mode ? mode->dmPelsHeight : 0) + u":" + Number(capsBytes) + u":" +
           Number(devInfoBytes) + (hdev ? u":hdev" : u":nohdev"));
    if (Refuses(kRefusePdev))
        return nullptr;
    return gDevice.DrvEnablePDEV(mode, logAddress, patterns, patternSurfaces, capsBytes, caps,
                                 devInfoBytes, devInfo, hdev, deviceName, driver);
}

VOID APIENTRY DisablePDEV(DHPDEV pdev) {
    Record(u"DisablePDEV");
    gDevice.DrvDisablePDEV(pdev);
}

HSURF APIENTRY EnableSurface(DHPDEV pdev) {
    Record(u"EnableSurface");
    const HSURF surface = gDevice.DrvEnableSurface(pdev);
    if (surface && Refuses(kRefuseSurface))
        return reinterpret_cast<HSURF>(uintptr_t{0x5004});
    return surface;
}

VOID APIENTRY DisableSurface(DHPDEV pdev) {
    Record(u"DisableSurface");
    gDevice.DrvDisableSurface(pdev);
}

} // namespace

MODULE_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG engineVersion, ULONG tableBytes,
                                            DRVENABLEDATA* table, PENGCALLBACKS callbacks) {
    Record(u"EnableDriver");
    WriteNumber(u"EngineVersion", engineVersion);
    WriteNumber(u"TableSize", tableBytes);
    if (Refuses(kRefuseDriver))
        return FALSE;
    if (Refuses(kResetInDriver)) {
        // As a filter's safety path does: the device's own driver for the next start, then
        // a reset. On a device that resets nothing after the request runs.
        static constexpr WCHAR kDevice[] = u"DDI.DLL";
        HKEY key = nullptr;
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\GDI\\Drivers", 0, KEY_ALL_ACCESS, &key);
        RegSetValueExW(key, u"Display", 0, REG_SZ, reinterpret_cast<const BYTE*>(kDevice),
                       sizeof kDevice);
        RegCloseKey(key);
        KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
        Record(u"ResetReturned");
        return FALSE;
    }
    const HMODULE device = LoadLibraryW(u"DDI.DLL");
    const auto enable =
        device ? reinterpret_cast<PFN_DrvEnableDriver>(GetProcAddressW(device, u"DrvEnableDriver"))
               : nullptr;
    if (!enable || !enable(engineVersion, tableBytes, &gDevice, callbacks))
        return FALSE;
    DRVENABLEDATA entries = gDevice;
    entries.DrvGetModes = GetModes;
    entries.DrvEnablePDEV = EnablePDEV;
    entries.DrvDisablePDEV = DisablePDEV;
    entries.DrvEnableSurface = EnableSurface;
    entries.DrvDisableSurface = DisableSurface;
    *table = entries;
    return TRUE;
}
