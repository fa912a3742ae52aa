// Registry values with the conventions the product relies on: defaults on read, string sizes
// on write. Sizes are in bytes. Every helper is reentrant and holds no state.
#pragma once

#include "windows.h"

// Reads a value (null `valueName` = the unnamed value) into `buffer` of `bufferSize` bytes.
// When the key or the value is missing, or the value is larger than the buffer, the default
// text (if any) is copied instead, cut to the buffer and NUL-terminated. Returns true when the
// value was read or the default supplied; otherwise false with the buffer untouched.
// The stored type is not checked. After a read the bytes past the data are zeroed, and a value
// of any type but a number (REG_DWORD) that fills the buffer without a NUL unit has its last
// whole unit replaced by NUL, so that text readers never run past the buffer.
BOOL ReadRegValue(HKEY root, LPCWSTR keyPath, LPCWSTR valueName, LPCWSTR defaultText,
                  DWORD bufferSize, LPVOID buffer);

// Writes a value, creating the key when needed. REG_DWORD (and REG_DWORD_BIG_ENDIAN) writes
// the 4 bytes at `data`; REG_MULTI_SZ the texts up to and with the empty one that ends them;
// every other type the text at `data` with its NUL. A null `data` writes 0 or the empty text.
// Returns false only when the key can neither be opened nor created.
BOOL WriteRegValue(HKEY root, LPCWSTR keyPath, LPCWSTR valueName, DWORD type, LPCVOID data);

// Deletes a value. Returns false when the key cannot be opened, else true (also when the value
// did not exist).
BOOL DeleteRegValue(HKEY root, LPCWSTR keyPath, LPCWSTR valueName);

// Copies every value of the source key into the destination key (created when needed) with
// its name, type and data. Values whose name exceeds 255 characters or whose data exceed 1024
// bytes are skipped. Values only in the destination stay. Nothing happens when either key
// cannot be opened.
void CopyRegValues(HKEY destinationRoot, LPCWSTR destinationPath, HKEY sourceRoot,
                   LPCWSTR sourcePath);

// Reads the installation directory into `buffer` of ZEP_INSTALL_DIR_BYTES bytes (at most 63
// characters). Returns true when it was read.
BOOL GetInstallDir(LPWSTR buffer);
