// What the platform's application installer asks of an application's setup library: four
// exports, looked up by these names, called around installing and removing the application.
#pragma once

#include "windows.h"

enum codINSTALL_INIT { codINSTALL_INIT_CONTINUE = 0, codINSTALL_INIT_CANCEL = 1 };
enum codINSTALL_EXIT { codINSTALL_EXIT_DONE = 0, codINSTALL_EXIT_UNINSTALL = 1 };
enum codUNINSTALL_INIT { codUNINSTALL_INIT_CONTINUE = 0, codUNINSTALL_INIT_CANCEL = 1 };
enum codUNINSTALL_EXIT { codUNINSTALL_EXIT_DONE = 0 };

// Before any file is copied. `firstCall` is true on the first of the installer's calls;
// `previouslyInstalled` when the application was installed before.
typedef codINSTALL_INIT (*pfnINSTALL_INIT)(HWND owner, BOOL firstCall, BOOL previouslyInstalled,
                                           LPCWSTR installDir);
// After the files and registry values are in place; the counts are what could not be made.
typedef codINSTALL_EXIT (*pfnINSTALL_EXIT)(HWND owner, LPCWSTR installDir, WORD failedDirs,
                                           WORD failedFiles, WORD failedRegKeys,
                                           WORD failedRegValues, WORD failedShortcuts);
// Before anything is removed.
typedef codUNINSTALL_INIT (*pfnUNINSTALL_INIT)(HWND owner, LPCWSTR installDir);
// After the installed files and values are gone.
typedef codUNINSTALL_EXIT (*pfnUNINSTALL_EXIT)(HWND owner);

#define INSTALL_INIT_NAME u"Install_Init"
#define INSTALL_EXIT_NAME u"Install_Exit"
#define UNINSTALL_INIT_NAME u"Uninstall_Init"
#define UNINSTALL_EXIT_NAME u"Uninstall_Exit"
