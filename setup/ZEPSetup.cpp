// ZEPSetup.dll, the product's setup library: the platform's installer calls it around
// installing and removing the product's package.
//
// Before files are replaced it makes sure the wide canvas is not running and the manager is
// ended; on installation it keeps or drops the earlier configurations (the user decides),
// removes what older versions left, seeds the configurations from the package's samples for the
// screen size, and creates the shortcuts; on removal it deletes the shortcuts and, unless the
// user keeps them, the configurations with the product's key.
//
// Every file, folder and registry step ignores its own failure: a setup that stops half way
// would leave more behind than one that goes on.
#include <string>

#include "DriverChain.h"
#include "DriverClient.h"
#include "ProcessHelpers.h"
#include "ProductNames.h"
#include "RegistryHelpers.h"
#include "ShellHelpers.h"
#include "appsetup.h"
#include "windows.h"

namespace {

constexpr WCHAR kCaption[] = u"Warning";
constexpr WCHAR kRunningWarning[] =
    u"The current Wide Canvas on your device needs to be disabled in order to proceed.\r\n\r\n"
    u"This will require your device to be reset.  You will then need to restart the setup."
    u"\r\n\r\nPress cancel if you need to save work in any other programs before resetting.";
constexpr WCHAR kKeepQuestion[] = u"Would you like to keep the wide canvas configurations "
                                  u"created with the previous installation of ZEP?";
constexpr WCHAR kSaveQuestion[] =
    u"Would you like to save your wide canvas configurations in case you reinstall ZEP?";
constexpr UINT kWarningFlags = MB_TOPMOST | MB_ICONEXCLAMATION | MB_OKCANCEL; // 0x40031
constexpr UINT kQuestionFlags = MB_TOPMOST | MB_ICONEXCLAMATION | MB_YESNO;   // 0x40034

// The installer's application keys: an older version, the previous one (this version's own,
// ZEP_APP_NAME, holds the installation directory).
constexpr WCHAR kOlderAppName[] = u"Quilmar Wide Canvas";
constexpr WCHAR kPreviousAppName[] = u"Quilmar Wide Canvas 2.0";
constexpr WCHAR kValueOlderInstalled[] = u"Instl";
constexpr WCHAR kValueOlderInstallDir[] = u"InstlDir";

// What an older version left: its program files, its drivers in \windows, its shortcuts.
constexpr const WCHAR* kOldProgramFiles[] = {
    u"Wide Canvas Help.lnk", u"ZEPHelp1.jpg",   u"ZEPHelp2.jpg", u"ZEPHelp3.jpg",
    u"ZEPHelp4.jpg",         u"ZEPHelp5.jpg",   u"ZEPHelp6.jpg", u"ZEPHelp1.gif",
    u"ZEPHelp2.gif",         u"ZEPHelp3.gif",   u"ZEPHelp4.gif", u"ZEPHelp5.gif",
    u"ZEPHelp6.gif",         u"ZEPManager.exe", u"ZEPHelp.htm",  u"ZEPSetup.dll"};
constexpr const WCHAR* kOldDrivers[] = {u"ZEPVideo.dll", u"ZEPKeyboard.DLL", u"ZEPTouch.dll"};
constexpr const WCHAR* kOldShortcuts[] = {u"Wide Canvas.lnk", u"Wide Canvas ZOOM.lnk"};

// Shortcuts this version makes.
constexpr WCHAR kStartupShortcut[] = u"ZEP Startup.lnk";
constexpr WCHAR kProgramsSubfolder[] = u"Quilmar";
constexpr WCHAR kManagerShortcut[] = u"ZEP Manager.lnk";
constexpr WCHAR kZoomShortcut[] = u"ZEP Toggle Zoom.lnk";
constexpr WCHAR kMenuShortcut[] = u"ZEP Show Menu.lnk";
constexpr WCHAR kPowerShortcut[] = u"ZEP Toggle Power.lnk";
constexpr WCHAR kControlProgram[] = u"ZEPControl.exe";
constexpr WCHAR kZoomProgram[] = u"ZEPZoom.exe";
constexpr WCHAR kMenuProgram[] = u"ZEPMenu.exe";
constexpr WCHAR kPowerProgram[] = u"ZEPPower.exe";
constexpr WCHAR kStartupSwitch[] = u"-Startup";

constexpr int kFolderPrograms = 2;
constexpr int kFolderStartup = 7;
constexpr int kFolderStartMenu = 11;

// Reads of the configurations and the old version's record take these sizes.
constexpr DWORD kConfigTextBytes = 520;
constexpr DWORD kNumberBytes = 4;
constexpr DWORD kOldDirBytes = 260;

// Set by the init calls, read by the exit calls: an init call that cancelled makes its exit
// call do nothing.
bool gInstallCancelled = false;
bool gRemovalCancelled = false;

std::u16string Joined(const std::u16string& folder, const WCHAR* name) {
    return folder + u"\\" + name;
}

std::u16string AppKey(const WCHAR* app) {
    return Joined(ZEP_KEY_APPS, app);
}

void DeleteKey(const std::u16string& path) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

// A special folder's path, or empty when the shell does not know it.
std::u16string SpecialFolder(int folder) {
    WCHAR path[MAX_PATH] = {};
    if (!GetSpecialFolder(folder, path))
        return {};
    return path;
}

// True when the setup may go on: the wide canvas is not running (the user is asked to let the
// device reset when it is) and no manager runs that could not be ended.
bool Ready(HWND owner) {
    if (IsCanvasActive()) {
        if (MessageBoxW(owner, kRunningWarning, kCaption, kWarningFlags) != IDOK)
            return false;
        // The device restarts here; where it does not, the user is told to reset it by hand
        // and the setup goes on.
        SoftReset(TRUE);
    }
    return TerminateProcessByName(ZEP_FILE_MANAGER);
}

// Removes what an older version installed, when its application key says it was installed.
void RemoveOlderVersion() {
    const std::u16string key = AppKey(kOlderAppName);
    DWORD installed = 0;
    if (!ReadRegValue(HKEY_LOCAL_MACHINE, key.c_str(), kValueOlderInstalled, nullptr, kNumberBytes,
                      &installed))
        return;
    WCHAR folder[kOldDirBytes / sizeof(WCHAR)] = {};
    if (ReadRegValue(HKEY_LOCAL_MACHINE, key.c_str(), ZEP_VALUE_INSTALL_DIR, nullptr, kOldDirBytes,
                     folder) ||
        ReadRegValue(HKEY_LOCAL_MACHINE, key.c_str(), kValueOlderInstallDir, nullptr, kOldDirBytes,
                     folder)) {
        for (const WCHAR* name : kOldProgramFiles)
            DeleteFileW(Joined(folder, name).c_str());
        RemoveDirectoryW(folder);
    }
    for (const WCHAR* name : kOldDrivers)
        DeleteFileW(Joined(u"\\windows", name).c_str());
    DeleteKey(key);
}

// Copies the package's samples for this screen size (or for every other size) into the
// configurations.
void SeedConfigurations() {
    WCHAR sizedKey[MAX_PATH];
    swprintf(sizedKey, ZEP_FORMAT_SAMPLE_SIZE_KEY, ZEP_KEY_SAMPLE_CONFIGS,
             GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    DWORD current = 0;
    std::u16string source = sizedKey;
    if (!ReadRegValue(HKEY_LOCAL_MACHINE, sizedKey, ZEP_VALUE_CURRENT_CONFIG, nullptr, kNumberBytes,
                      &current)) {
        WCHAR elseKey[MAX_PATH];
        swprintf(elseKey, ZEP_FORMAT_SAMPLE_ELSE_KEY, ZEP_KEY_SAMPLE_CONFIGS);
        source = elseKey;
    }
    CopyRegValues(HKEY_LOCAL_MACHINE, ZEP_KEY_CONFIGS, HKEY_LOCAL_MACHINE, source.c_str());
}

// The shortcut's target: the program's full path in quotation marks, then the switch if any.
void MakeShortcut(const std::u16string& folder, const WCHAR* shortcut,
                  const std::u16string& installDir, const WCHAR* program,
                  const WCHAR* switches = nullptr) {
    std::u16string target = u"\"" + Joined(installDir, program) + u"\"";
    if (switches)
        target += std::u16string(u" ") + switches;
    CreateShortcut(Joined(folder, shortcut).c_str(), target.c_str());
}

} // namespace

// Before the installer copies anything. Returns codINSTALL_INIT_CANCEL when the wide canvas
// must first be switched off (the device resets) or the manager cannot be ended.
MODULE_EXPORT codINSTALL_INIT Install_Init(HWND owner, BOOL firstCall, BOOL, LPCWSTR) {
    gInstallCancelled = !Ready(owner);
    if (gInstallCancelled)
        return codINSTALL_INIT_CANCEL;
    if (!firstCall)
        return codINSTALL_INIT_CONTINUE;

    WCHAR config[kConfigTextBytes / sizeof(WCHAR)];
    const bool haveConfigs = ReadRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_CONFIGS, u"Config1", nullptr,
                                          kConfigTextBytes, config);
    if (!haveConfigs || MessageBoxW(owner, kKeepQuestion, kCaption, kQuestionFlags) != IDYES)
        DeleteKey(ZEP_KEY_CONFIGS);

    RemoveOlderVersion();
    for (const int folder : {kFolderStartMenu, kFolderPrograms}) {
        const std::u16string path = SpecialFolder(folder);
        if (path.empty())
            continue;
        for (const WCHAR* name : kOldShortcuts)
            DeleteFileW(Joined(path, name).c_str());
    }
    DeleteKey(AppKey(kPreviousAppName));
    return codINSTALL_INIT_CONTINUE;
}

// After the files and the package's registry values are in place: the configurations from the
// samples when there are none, and the shortcuts. Returns codINSTALL_EXIT_DONE.
MODULE_EXPORT codINSTALL_EXIT Install_Exit(HWND, LPCWSTR installDir, WORD, WORD, WORD, WORD, WORD) {
    if (gInstallCancelled)
        return codINSTALL_EXIT_DONE;
    const std::u16string dir = installDir ? installDir : u"";

    DWORD current = 0;
    if (!ReadRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG, nullptr,
                      kNumberBytes, &current))
        SeedConfigurations();
    DeleteKey(ZEP_KEY_SAMPLE_CONFIGS);

    if (const std::u16string startup = SpecialFolder(kFolderStartup); !startup.empty())
        MakeShortcut(startup, kStartupShortcut, dir, kControlProgram, kStartupSwitch);

    const std::u16string programs = SpecialFolder(kFolderPrograms);
    if (programs.empty())
        return codINSTALL_EXIT_DONE;
    const std::u16string subfolder = Joined(programs, kProgramsSubfolder);
    CreateDirectoryW(subfolder.c_str(), nullptr);
    MakeShortcut(subfolder, kManagerShortcut, dir, ZEP_FILE_MANAGER);
    MakeShortcut(subfolder, kZoomShortcut, dir, kZoomProgram);
    MakeShortcut(subfolder, kMenuShortcut, dir, kMenuProgram);
    if (IsPowerToggleSupported()) {
        MakeShortcut(subfolder, kPowerShortcut, dir, kPowerProgram);
        return codINSTALL_EXIT_DONE;
    }
    // Without panel power control the power launcher could only apologise: it goes.
    DeleteFileW(Joined(dir, kPowerProgram).c_str());
    DeleteFileW(Joined(subfolder, kPowerShortcut).c_str());
    if (const std::u16string startMenu = SpecialFolder(kFolderStartMenu); !startMenu.empty())
        DeleteFileW(Joined(startMenu, kPowerShortcut).c_str());
    DeleteFileW(Joined(programs, kPowerShortcut).c_str());
    return codINSTALL_EXIT_DONE;
}

// Before the installer removes anything. Returns codUNINSTALL_INIT_CANCEL under the same
// conditions as Install_Init.
MODULE_EXPORT codUNINSTALL_INIT Uninstall_Init(HWND owner, LPCWSTR) {
    gRemovalCancelled = !Ready(owner);
    return gRemovalCancelled ? codUNINSTALL_INIT_CANCEL : codUNINSTALL_INIT_CONTINUE;
}

// After the installer removed the files: the shortcuts go, and the configurations with the
// product's key unless the user keeps them for a later installation.
MODULE_EXPORT codUNINSTALL_EXIT Uninstall_Exit(HWND owner) {
    if (gRemovalCancelled)
        return codUNINSTALL_EXIT_DONE;
    if (const std::u16string startup = SpecialFolder(kFolderStartup); !startup.empty())
        DeleteFileW(Joined(startup, kStartupShortcut).c_str());
    const WCHAR* const shortcuts[] = {kManagerShortcut, kPowerShortcut, kZoomShortcut,
                                      kMenuShortcut};
    if (const std::u16string programs = SpecialFolder(kFolderPrograms); !programs.empty()) {
        const std::u16string subfolder = Joined(programs, kProgramsSubfolder);
        for (const WCHAR* name : shortcuts)
            DeleteFileW(Joined(subfolder, name).c_str());
        RemoveDirectoryW(subfolder.c_str());
    }
    if (const std::u16string startMenu = SpecialFolder(kFolderStartMenu); !startMenu.empty())
        for (const WCHAR* name : shortcuts)
            DeleteFileW(Joined(startMenu, name).c_str());
    if (MessageBoxW(owner, kSaveQuestion, kCaption, kQuestionFlags) == IDNO)
        DeleteKey(ZEP_KEY_PRODUCT);
    return codUNINSTALL_EXIT_DONE;
}
