// The platform's message queues and system parameters (the window manager comes with GWES).
#pragma once

#include "wintypes.h"

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

#define WM_NULL 0x0000
#define WM_QUIT 0x0012
#define WM_USER 0x0400
#define WM_APP 0x8000

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Every thread has a message queue. Posting to a thread that has ended fails with
// ERROR_INVALID_PARAMETER.
PLATFORM_API BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Blocks until a message within [filterMin, filterMax] (0, 0 takes all) arrives; returns 0 for
// WM_QUIT, -1 on error, non-zero otherwise.
PLATFORM_API BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
PLATFORM_API BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax,
                               UINT remove);
PLATFORM_API void PostQuitMessage(int exitCode);

#define SPI_GETWORKAREA 48
#define SPI_GETPLATFORMTYPE 257
#define SPI_GETOEMINFO 258
// SPI_GETOEMINFO and SPI_GETPLATFORMTYPE copy UTF-16 text into `param` with `uiParam` the
// buffer size in bytes; they fail when it does not fit.
PLATFORM_API BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID param, UINT winIni);
