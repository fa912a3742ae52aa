// Where a launcher finds the control program: in its own folder.
#pragma once

#include "ControlSwitches.h"
#include "windows.h"

// Writes into `controlPath` (room for `capacity` characters with the NUL) the path of the
// control program beside the program file `ownPath`: everything after the last backslash is
// replaced by the control program's file name, and a path without a backslash becomes that
// name alone. False, with `controlPath` left empty, when the result does not fit.
inline BOOL ControlProgramPath(LPCWSTR ownPath, LPWSTR controlPath, size_t capacity) {
    if (!ownPath || !controlPath || capacity == 0)
        return FALSE;
    controlPath[0] = 0;
    const WCHAR* lastBackslash = wcsrchr(ownPath, u'\\');
    const size_t folderLength =
        lastBackslash ? static_cast<size_t>(lastBackslash - ownPath) + 1 : 0;
    const size_t nameLength = wcslen(ZEP_FILE_CONTROL);
    if (folderLength + nameLength + 1 > capacity)
        return FALSE;
    for (size_t i = 0; i < folderLength; ++i)
        controlPath[i] = ownPath[i];
    wcscpy(controlPath + folderLength, ZEP_FILE_CONTROL);
    return TRUE;
}
