// The platform's kernel services: errors, memory, modules, processes, threads,
// synchronisation, the device clock, files, shared memory and system information.
#pragma once

#include "wintypes.h"

// ---- Errors ---------------------------------------------------------------------------------
PLATFORM_API DWORD GetLastError();
PLATFORM_API void SetLastError(DWORD error);

// Error codes of the loader and of mutex ownership.
#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif
#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288L
#endif
#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114L
#endif

// ---- Local heap -----------------------------------------------------------------------------
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
PLATFORM_API HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
PLATFORM_API HLOCAL LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags);
// Returns null on success, the block otherwise.
PLATFORM_API HLOCAL LocalFree(HLOCAL memory);
PLATFORM_API SIZE_T LocalSize(HLOCAL memory);

// ---- Handles and waiting --------------------------------------------------------------------
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 0x00000103u
#define MAXIMUM_WAIT_OBJECTS 64

// Closes a handle of any kind; closing the pseudo handles of the current process or thread
// succeeds and does nothing.
PLATFORM_API BOOL CloseHandle(HANDLE object);
// Waits follow the device clock: with the manual clock a timeout ends only when the clock is
// advanced past it. Events, mutexes, threads and processes can be waited on (a thread or
// process is signalled once it has ended). Results: WAIT_OBJECT_0 + index, WAIT_ABANDONED +
// index for a mutex whose owner ended without releasing it, WAIT_TIMEOUT, or WAIT_FAILED for a
// handle that cannot be waited on.
PLATFORM_API DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
PLATFORM_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll,
                                          DWORD milliseconds);

// Events and mutexes with the same name are one object: creating an existing name opens it and
// sets ERROR_ALREADY_EXISTS.
PLATFORM_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                                 BOOL initialState, LPCWSTR name);
PLATFORM_API BOOL SetEvent(HANDLE event);
PLATFORM_API BOOL ResetEvent(HANDLE event);
// Releases the threads waiting at this moment (all of them, or one for an auto-reset event)
// and leaves the event reset.
PLATFORM_API BOOL PulseEvent(HANDLE event);
PLATFORM_API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// Fails with ERROR_NOT_OWNER unless the calling thread owns the mutex.
PLATFORM_API BOOL ReleaseMutex(HANDLE mutex);

// Critical sections are process-local locks that a thread may enter recursively. A section
// whose owner thread has ended is free again.
struct CRITICAL_SECTION {
    void* impl;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
PLATFORM_API void InitializeCriticalSection(LPCRITICAL_SECTION section);
PLATFORM_API void DeleteCriticalSection(LPCRITICAL_SECTION section);
PLATFORM_API void EnterCriticalSection(LPCRITICAL_SECTION section);
PLATFORM_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
PLATFORM_API void LeaveCriticalSection(LPCRITICAL_SECTION section);

// ---- Device clock ---------------------------------------------------------------------------
// Milliseconds since the device started.
PLATFORM_API DWORD GetTickCount();
PLATFORM_API void Sleep(DWORD milliseconds);
PLATFORM_API void GetSystemTime(LPSYSTEMTIME time);
PLATFORM_API void GetLocalTime(LPSYSTEMTIME time);

// ---- Modules --------------------------------------------------------------------------------
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Entry points a module exports under these names: `DllMain` for libraries, `WinMain` for
// programs.
typedef BOOL(WINAPI* DLLMAIN)(HANDLE module, DWORD reason, LPVOID reserved);
typedef int(WINAPI* WINMAIN)(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine,
                             int showCommand);

// Loads a module by name: an absolute path as given; otherwise the folder of the caller's
// program, then \Windows, without regard to case. Reference-counted per process (a process's
// references are freed when it ends); runs `DllMain` with DLL_PROCESS_ATTACH on the first load
// (FALSE fails the load: ERROR_DLL_INIT_FAILED) and DLL_PROCESS_DETACH on the last free.
// A missing file fails with ERROR_MOD_NOT_FOUND. "coredll.dll" is the platform itself.
PLATFORM_API HMODULE LoadLibraryW(LPCWSTR fileName);
// Gives back a reference the calling process took.
PLATFORM_API BOOL FreeLibrary(HMODULE module);
// Finds an export by its exact name: a symbol of the module itself, else an entry of its
// MODULE_NAMED_EXPORTS table (decorated names). Ordinals are not supported.
PLATFORM_API FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName);
// A loaded module by file name or device path, without regard to case. A null name gives the
// module of the current process's program.
PLATFORM_API HMODULE GetModuleHandleW(LPCWSTR moduleName);
// The module's device path ("\Windows\ZEPVideo.dll"). Returns its length; when it does not
// fit it is truncated, still terminated, and the call returns `size` with
// ERROR_INSUFFICIENT_BUFFER.
PLATFORM_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
PLATFORM_API BOOL DisableThreadLibraryCalls(HMODULE module);

// Exports under names that a host symbol cannot carry: the host's linkers read "@" in a symbol
// name as a symbol version, so decorated names ("?GXOpenDisplay@@YAHPAUHWND__@@K@Z") cannot be
// symbols. A module lists such exports in one table exported under the name
// MODULE_NAMED_EXPORTS, ended by a null name; GetProcAddressW looks there when no symbol has
// the name:
//     MODULE_EXPORT const MODULE_NAMED_EXPORT ModuleNamedExports[] = {
//         {"?GXOpenDisplay@@YAHPAUHWND__@@K@Z",
//          reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&OpenDisplay))},
//         {nullptr, nullptr},
//     };
struct MODULE_NAMED_EXPORT {
    const char* name; // the exact export name, UTF-8
    FARPROC address;
};
#define MODULE_NAMED_EXPORTS "ModuleNamedExports"

// ---- Processes ------------------------------------------------------------------------------
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};
typedef STARTUPINFOW* LPSTARTUPINFOW;

#define PROCESS_TERMINATE 0x0001
#define PROCESS_ALL_ACCESS 0x001F0FFF
#define SYNCHRONIZE 0x00100000

// Starts a program: `applicationName` is found like a module (absolute path, else the
// caller's folder, else \Windows); the program's `WinMain` runs on a new thread with
// `commandLine` (or "" when null). Without `applicationName` the first blank-separated (or
// quoted) word of `commandLine` names the program and the rest is its command line. A missing
// program fails with ERROR_FILE_NOT_FOUND, a module without `WinMain` with
// ERROR_BAD_EXE_FORMAT. CREATE_SUSPENDED holds the main thread until ResumeThread. The handles
// in `processInformation` are the caller's to close.
PLATFORM_API BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                                 LPSECURITY_ATTRIBUTES processAttributes,
                                 LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                 DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                                 LPSTARTUPINFOW startupInfo,
                                 LPPROCESS_INFORMATION processInformation);
// A new handle to a running process; ERROR_INVALID_PARAMETER for an unknown id.
PLATFORM_API HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);
// Ends the process: its threads run no more of its code (a blocked thread is woken and
// unwound at once, a running one at its next platform call; a thread ending its own process
// at once). Returns at once; the process's handle is signalled when its threads are gone.
// NK.EXE, the process of the host's own threads, cannot be ended (ERROR_ACCESS_DENIED).
PLATFORM_API BOOL TerminateProcess(HANDLE process, UINT exitCode);
// STILL_ACTIVE while the process runs.
PLATFORM_API BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
PLATFORM_API HANDLE GetCurrentProcess();
PLATFORM_API DWORD GetCurrentProcessId();
// Ends the calling process (in NK.EXE, which never ends, only the calling thread). Not for the
// host's own threads, which cannot be unwound.
[[noreturn]] PLATFORM_API void ExitProcess(UINT exitCode);
PLATFORM_API LPWSTR GetCommandLineW();

// ---- Threads --------------------------------------------------------------------------------
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);
#define CREATE_SUSPENDED 0x00000004
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// Starts a thread in the calling thread's process (the host's own threads: NK.EXE). Its
// handle is signalled when it has ended.
PLATFORM_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, DWORD stackSize,
                                 LPTHREAD_START_ROUTINE start, LPVOID parameter,
                                 DWORD creationFlags, LPDWORD threadId);
// Returns the previous suspend count, 0xFFFFFFFF on error.
PLATFORM_API DWORD ResumeThread(HANDLE thread);
PLATFORM_API HANDLE GetCurrentThread();
PLATFORM_API DWORD GetCurrentThreadId();
// Priorities 0 (time critical) to 7 (idle) are kept; they do not change host scheduling.
PLATFORM_API BOOL SetThreadPriority(HANDLE thread, int priority);
PLATFORM_API int GetThreadPriority(HANDLE thread);
// STILL_ACTIVE while the thread runs.
PLATFORM_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Ends the thread as TerminateProcess ends a process's threads. The host's own threads cannot
// be ended (ERROR_ACCESS_DENIED).
PLATFORM_API BOOL TerminateThread(HANDLE thread, DWORD exitCode);
// Not for the host's own threads, which cannot be unwound.
[[noreturn]] PLATFORM_API void ExitThread(DWORD exitCode);

// ---- Files ----------------------------------------------------------------------------------
// Device paths use "\" and start at the root ("\Windows\DDI.DLL"); names compare without
// regard to case. The modules of the device's ROM appear in \Windows and cannot be changed.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_INROM 0x00000040
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

// Missing folder: ERROR_PATH_NOT_FOUND; missing file: ERROR_FILE_NOT_FOUND; CREATE_NEW of an
// existing file: ERROR_FILE_EXISTS; a folder, a ROM module or a read-only file opened for
// writing: ERROR_ACCESS_DENIED. Opening an existing file with CREATE_ALWAYS or OPEN_ALWAYS
// succeeds with ERROR_ALREADY_EXISTS.
PLATFORM_API HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode,
                                LPSECURITY_ATTRIBUTES attributes, DWORD creation, DWORD flags,
                                HANDLE templateFile);
PLATFORM_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                           LPVOID overlapped);
PLATFORM_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                            LPVOID overlapped);
PLATFORM_API DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
PLATFORM_API DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
PLATFORM_API BOOL SetEndOfFile(HANDLE file);
PLATFORM_API BOOL FlushFileBuffers(HANDLE file);
PLATFORM_API BOOL DeleteFileW(LPCWSTR fileName);
PLATFORM_API BOOL CopyFileW(LPCWSTR existing, LPCWSTR newFile, BOOL failIfExists);
// Moves or renames a file or folder; fails with ERROR_ALREADY_EXISTS when the target exists
// (a change of case only is a rename).
PLATFORM_API BOOL MoveFileW(LPCWSTR existing, LPCWSTR newFile);
PLATFORM_API BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);
PLATFORM_API BOOL RemoveDirectoryW(LPCWSTR path);
PLATFORM_API DWORD GetFileAttributesW(LPCWSTR fileName);
// The device's storage: its size (the device model's) and what the files in it leave free,
// for a folder that exists. The ROM takes none of it. Any output may be null.
PLATFORM_API BOOL GetDiskFreeSpaceExW(LPCWSTR folder, PULARGE_INTEGER freeToCaller,
                                      PULARGE_INTEGER totalBytes, PULARGE_INTEGER totalFree);
// Keeps FILE_ATTRIBUTE_READONLY, _HIDDEN, _SYSTEM and _ARCHIVE (in the image, with the file).
PLATFORM_API BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);
// Patterns use "*" and "?" in the last component, matched without regard to case; a trailing
// ".*" also matches names without a dot. "." and ".." are not listed. Nothing matching:
// ERROR_FILE_NOT_FOUND; FindNextFileW past the last entry: ERROR_NO_MORE_FILES.
PLATFORM_API HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
PLATFORM_API BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
PLATFORM_API BOOL FindClose(HANDLE find);

// ---- Shared memory --------------------------------------------------------------------------
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

// With `file` INVALID_HANDLE_VALUE the mapping is memory only (mappings of files are not
// supported: ERROR_NOT_SUPPORTED). A mapping lives while a handle or a view holds it. A name that
// already exists opens that mapping and sets ERROR_ALREADY_EXISTS. Each view of one mapping sees
// the same bytes at another address, as two processes would.
PLATFORM_API HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                                       DWORD sizeHigh, DWORD sizeLow, LPCWSTR name);
PLATFORM_API LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                                  SIZE_T bytes);
PLATFORM_API BOOL UnmapViewOfFile(LPCVOID address);

// ---- System information ---------------------------------------------------------------------
struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOW) == 276);
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;
#define VER_PLATFORM_WIN32_CE 3

PLATFORM_API BOOL GetVersionExW(LPOSVERSIONINFOW info);

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
PLATFORM_API void GetSystemInfo(SYSTEM_INFO* info);

// Kernel I/O control codes of the hardware layer.
#define IOCTL_HAL_REBOOT 0x0101003Cu
PLATFORM_API BOOL KernelIoControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                  LPDWORD returned);

// ---- Results and class identifiers of the shell and the input panel -------------------------
typedef LONG HRESULT;
#define S_OK (static_cast<HRESULT>(0L))
#define S_FALSE (static_cast<HRESULT>(1L))
#define E_FAIL (static_cast<HRESULT>(0x80004005L))
#define E_INVALIDARG (static_cast<HRESULT>(0x80070057L))
#define E_OUTOFMEMORY (static_cast<HRESULT>(0x8007000EL))
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

#ifndef GUID_DEFINED
#define GUID_DEFINED
// A 16-byte class identifier, as the registry writes it: "{Data1-Data2-Data3-Data4[0..1]-
// Data4[2..7]}" in hexadecimal.
struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);
typedef GUID CLSID;
#endif

// ==== Resources and languages =================================================================
// A module's resources are listed in one directory record that the module exports under the
// name MODULE_RESOURCES (the resource compiler writes it). Each entry names its type and
// resource by number, or by a name compared without regard to case, and holds its bytes.
struct MODULE_RESOURCE {
    WORD typeId;      // the type's number (RT_BITMAP ...), 0 when the type is named
    LPCWSTR typeName; // the type's name, or null
    WORD nameId;      // the resource's number, 0 when it is named
    LPCWSTR nameName; // the resource's name, or null
    WORD language;    // language identifier, 0 for neutral
    DWORD size;
    const BYTE* data; // aligned to 8 bytes
};
struct MODULE_RESOURCE_DIRECTORY {
    DWORD count;
    const MODULE_RESOURCE* entries;
};
#define MODULE_RESOURCES "ModuleResources"

// Language identifiers: primary language in the low 10 bits, sublanguage above.
typedef WORD LANGID;
#define MAKELANGID(primary, sub) (static_cast<WORD>((static_cast<WORD>(sub) << 10) | (primary)))
#define PRIMARYLANGID(lang) (static_cast<WORD>((lang)&0x3FF))
#define SUBLANGID(lang) (static_cast<WORD>((lang) >> 10))
#define LANG_NEUTRAL 0x00
#define LANG_GERMAN 0x07
#define LANG_ENGLISH 0x09

// The device's language (the device model's), as both the system and the user default.
PLATFORM_API LANGID GetSystemDefaultLangID();
PLATFORM_API LANGID GetUserDefaultLangID();

// Finds a resource of a module (null: the calling process's program) by name and type, each a
// number (MAKEINTRESOURCEW) or a name; "#123" names number 123. Of several languages the one
// of the device comes first, then the same primary language, then neutral, then the first
// listed. Null with ERROR_RESOURCE_NAME_NOT_FOUND (ERROR_RESOURCE_TYPE_NOT_FOUND when the module
// holds no resource of that type, ERROR_INVALID_HANDLE for a module that is not loaded).
PLATFORM_API HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The same for one language; with language 0 the order above applies.
PLATFORM_API HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
// A handle of the resource's bytes; they stay valid while the module is loaded and are
// read-only. FreeResource does nothing and returns FALSE, as on the device.
PLATFORM_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
PLATFORM_API LPVOID LockResource(HGLOBAL data);
PLATFORM_API DWORD SizeofResource(HMODULE module, HRSRC resource);
PLATFORM_API BOOL FreeResource(HGLOBAL data);

#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#endif
#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif
