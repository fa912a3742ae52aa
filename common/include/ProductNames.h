// Registry keys, value names, file names and settings that the product's deliverables share.
//
// Every registry key here lives under HKEY_LOCAL_MACHINE. The texts are the system's own and
// must stay exactly as written: installed devices and the installation package use them.
#pragma once

#include "windows.h"

// ---- Configurations ----------------------------------------------------------------------
// Text forms of the configurations: the unnamed value is the default configuration,
// "Config1", "Config2", ... the user configurations, "CurrentConfig" the selection plus one.
inline constexpr WCHAR ZEP_KEY_CONFIGS[] = u"Software\\Quilmar\\Wide Canvas\\Configs";
inline constexpr WCHAR ZEP_VALUE_CONFIG_PREFIX[] = u"Config";
inline constexpr WCHAR ZEP_VALUE_CURRENT_CONFIG[] = u"CurrentConfig";
// Name of a numbered configuration value, printed from the prefix and the number (1, 2, ...).
inline constexpr WCHAR ZEP_FORMAT_CONFIG_VALUE[] = u"%s%d";

// Sample configurations written by the installation package: one subkey per screen size
// ("%s\%dx%d" from this key, the width and the height) and one for every other size.
inline constexpr WCHAR ZEP_KEY_SAMPLE_CONFIGS[] = u"Software\\Quilmar\\Wide Canvas\\SampleConfigs";
inline constexpr WCHAR ZEP_FORMAT_SAMPLE_SIZE_KEY[] = u"%s\\%dx%d";
inline constexpr WCHAR ZEP_FORMAT_SAMPLE_ELSE_KEY[] = u"%s\\Else";

// ---- Product key and run-time libraries --------------------------------------------------
// Deleting this key on uninstallation removes the configurations with it.
inline constexpr WCHAR ZEP_KEY_PRODUCT[] = u"SOFTWARE\\Quilmar\\Wide Canvas";
inline constexpr WCHAR ZEP_VALUE_DIALOG_RESOURCE[] = u"DialogResource";
inline constexpr WCHAR ZEP_VALUE_EXTERNAL_INTERFACE[] = u"ExternalInterface";

// ---- Installation ------------------------------------------------------------------------
// The application key is printed with ZEP_FORMAT_PATH from the applications key and the
// application's name; its "InstallDir" holds the installation directory.
inline constexpr WCHAR ZEP_KEY_APPS[] = u"SOFTWARE\\Apps";
inline constexpr WCHAR ZEP_APP_NAME[] = u"Quilmar Wide Canvas 2.01";
inline constexpr WCHAR ZEP_VALUE_INSTALL_DIR[] = u"InstallDir";
inline constexpr WCHAR ZEP_FORMAT_PATH[] = u"%s\\%s";
// The installation directory is read into this many bytes (63 characters and the NUL).
inline constexpr DWORD ZEP_INSTALL_DIR_BYTES = 128;

// ---- Driver chain ------------------------------------------------------------------------
inline constexpr WCHAR ZEP_KEY_DISPLAY_DRIVERS[] = u"System\\GDI\\Drivers";
inline constexpr WCHAR ZEP_VALUE_DISPLAY[] = u"Display";
inline constexpr WCHAR ZEP_KEY_TOUCH_DRIVER[] = u"HARDWARE\\DEVICEMAP\\TOUCH";
inline constexpr WCHAR ZEP_KEY_KEYBOARD_DRIVER[] = u"HARDWARE\\DEVICEMAP\\KEYBD";
inline constexpr WCHAR ZEP_VALUE_DRIVER_NAME[] = u"DriverName";
inline constexpr WCHAR ZEP_VALUE_OLD_DRIVER_NAME[] = u"OldDriverName";
inline constexpr WCHAR ZEP_KEY_GWE[] = u"SYSTEM\\GWE";
inline constexpr WCHAR ZEP_VALUE_ANIMATE[] = u"Animate";
// The product's filter libraries, and the device's own drivers that an entry of the chain is
// assumed to name when its value is missing.
inline constexpr WCHAR ZEP_FILE_VIDEO_FILTER[] = u"ZEPVideo.dll";
inline constexpr WCHAR ZEP_FILE_TOUCH_FILTER[] = u"ZEPTouch.dll";
inline constexpr WCHAR ZEP_FILE_KEYBOARD_FILTER[] = u"ZEPKeyboard.DLL";
inline constexpr WCHAR ZEP_DEVICE_DISPLAY_DRIVER[] = u"DDI.DLL";
inline constexpr WCHAR ZEP_DEVICE_TOUCH_DRIVER[] = u"TOUCH.DLL";
inline constexpr WCHAR ZEP_DEVICE_KEYBOARD_DRIVER[] = u"keybddr.dll";
// Driver names are read into this many bytes (63 characters and the NUL).
inline constexpr DWORD ZEP_DRIVER_NAME_BYTES = 128;

// The browser's user-agent entry that the control program publishes the screen size in.
inline constexpr WCHAR ZEP_KEY_USER_AGENT_PLATFORM[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\User Agent\\Post "
    u"Platform";

// ---- Display filter escapes --------------------------------------------------------------
// Presence query: the running display filter answers it with ZEP_FILTER_PRESENT_RESULT.
inline constexpr int ZEP_ESC_FILTER_PRESENT = 425000;
inline constexpr int ZEP_FILTER_PRESENT_RESULT = 3;

// ---- Programs and files ------------------------------------------------------------------
inline constexpr WCHAR ZEP_FILE_MANAGER[] = u"ZEPManager.exe";
inline constexpr WCHAR ZEP_PROGRAM_BROWSER[] = u"IExplore.exe";
inline constexpr WCHAR ZEP_PROGRAM_HELP_VIEWER[] = u"PEGHELP.exe";
inline constexpr WCHAR ZEP_FILE_HELP_PAGE[] = u"ZEPHelp.htm";
inline constexpr WCHAR ZEP_HELP_ANCHOR_MAIN[] = u"Main_Contents";
inline constexpr WCHAR ZEP_HELP_ANCHOR_CANVAS[] = u"Working_with_a_Wide_Canvas";

// The maker's web page, opened with LaunchBrowser from the manager's about box.
inline constexpr WCHAR ZEP_MAKER_WEB_ADDRESS[] = u"http://www.quilmar.com/widecanvas";
