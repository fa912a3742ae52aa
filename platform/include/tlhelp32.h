// Snapshots of the running processes.
#pragma once

#include "wintypes.h"

#define TH32CS_SNAPPROCESS 0x00000002

// The process entry keeps the device's 564-byte layout: it holds no pointers.
struct PROCESSENTRY32W {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    DWORD th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
    DWORD th32MemoryBase;
    DWORD th32AccessKey;
};
typedef PROCESSENTRY32W PROCESSENTRY32;
typedef PROCESSENTRY32W* LPPROCESSENTRY32W;
static_assert(sizeof(PROCESSENTRY32W) == 564);
static_assert(offsetof(PROCESSENTRY32W, szExeFile) == 36);

PLATFORM_API HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
// Both fail with ERROR_INVALID_PARAMETER unless `entry->dwSize` is at least the record's size.
PLATFORM_API BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
PLATFORM_API BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
PLATFORM_API BOOL CloseToolhelp32Snapshot(HANDLE snapshot);
#define Process32First Process32FirstW
#define Process32Next Process32NextW
