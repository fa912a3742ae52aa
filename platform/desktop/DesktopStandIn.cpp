// The desktop stand-in: a registry of string values, a set of files, a shell and a program
// starter that log what they are asked. Enough of the desktop for its installer helper.
#include "DesktopStandIn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "desktopapi.h"

namespace desktop {
namespace {

// Simulates a few Windows calls on in-memory state, so that a host program can set up registry
// values, files and a shell answer, let code call the API, then read back what was called. Setup
// functions and API functions share one State, and each of them holds its lock from start to end.
// Paths and value names are lower-cased both when stored and when looked up, which is what makes
// matching ignore case. API calls append a line to the log whether they succeed or fail. Registry
// handles live in a table from open to close.
constexpr LONG kErrorFileNotFound = 2;
constexpr LONG kErrorInvalidHandle = 6;
constexpr LONG kErrorMoreData = 234;
constexpr LONG kErrorBadPathname = 161;
constexpr DWORD kRegSz = 1;
constexpr int kIdOk = 1;

struct State {
    std::mutex lock;
    std::map<std::string, std::map<std::string, std::string>> keys; // folded path -> values
    std::set<std::string> files;                                    // folded paths
    std::map<uintptr_t, std::string> openKeys;                      // handle -> folded path
    uintptr_t nextKey = 0x1000;
    // Any value above 32 reads as success to a ShellExecuteA caller; Reset puts this same 42 back.
    intptr_t shellResult = 42;
    std::vector<std::string> calls;
};

// Built on first use, so callers need no set-up step and the state lasts for the rest of the
// program.
State& Desktop() {
    static State state;
    return state;
}

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char above 127 may be.
std::string Folded(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Quotes keep an empty string, logged as "", apart from a null pointer, logged as null.
std::string Text(LPCSTR text) {
    return text ? "\"" + std::string(text) + "\"" : "null";
}

std::string Pointer(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%#lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)));
    return pointer ? text : "null";
}

// Takes no lock itself: the caller already holds state.lock, and locking a std::mutex twice on one
// thread is undefined.
void Log(State& state, std::string call) {
    state.calls.push_back(std::move(call));
}

} // namespace

// nextKey is left running on purpose of uniqueness: a handle opened before a reset is not issued
// again, so using it later gives kErrorInvalidHandle.
void Reset() {
    State& state = Desktop();
    std::lock_guard guard(state.lock);
    state.keys.clear();
    state.files.clear();
    state.openKeys.clear();
    state.shellResult = 42;
    state.calls.clear();
}

void SetRegistryString(const std::string& key, const std::string& name, const std::string& value) {
    State& state = Desktop();
    std::lock_guard guard(state.lock);
    state.keys[Folded(key)][Folded(name)] = value;
}

void AddFile(const std::string& path) {
    State& state = Desktop();
    std::lock_guard guard(state.lock);
    state.files.insert(Folded(path));
}

void SetShellResult(intptr_t result) {
    State& state = Desktop();
    std::lock_guard guard(state.lock);
    state.shellResult = result;
}

std::vector<std::string> Calls() {
    State& state = Desktop();
    std::lock_guard guard(state.lock);
    return state.calls;
}

} // namespace desktop

using desktop::Desktop;

extern "C" {

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, DWORD, HKEY* result) {
    auto& state = Desktop();
    std::lock_guard guard(state.lock);
    LONG status = DESKTOP_ERROR_SUCCESS;
    if (key != DESKTOP_HKEY_LOCAL_MACHINE || !subKey || !result)
        status = desktop::kErrorInvalidHandle;
    else if (subKey[0] == '\\')
        status = desktop::kErrorBadPathname;
    else if (!state.keys.count(desktop::Folded(subKey)))
        status = desktop::kErrorFileNotFound;
    if (status == DESKTOP_ERROR_SUCCESS) {
        const uintptr_t handle = state.nextKey++;
        state.openKeys[handle] = desktop::Folded(subKey);
        *result = reinterpret_cast<HKEY>(handle);
    }
    desktop::Log(state,
                 "RegOpenKeyExA(" + desktop::Text(subKey) + ") -> " + std::to_string(status));
    return status;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    auto& state = Desktop();
    std::lock_guard guard(state.lock);
    LONG status = DESKTOP_ERROR_SUCCESS;
    const auto open = state.openKeys.find(reinterpret_cast<uintptr_t>(key));
    if (open == state.openKeys.end()) {
        status = desktop::kErrorInvalidHandle;
    } else {
        const auto& values = state.keys[open->second];
        const auto value = values.find(desktop::Folded(name ? name : ""));
        if (value == values.end()) {
            status = desktop::kErrorFileNotFound;
        } else {
            const DWORD needed = static_cast<DWORD>(value->second.size() + 1);
            if (type)
                *type = desktop::kRegSz;
            if (data && size && *size < needed)
                status = desktop::kErrorMoreData;
            else if (data)
                std::memcpy(data, value->second.c_str(), needed);
            if (size)
                *size = needed;
        }
    }
    desktop::Log(state,
                 "RegQueryValueExA(" + desktop::Text(name) + ") -> " + std::to_string(status));
    return status;
}

LONG RegCloseKey(HKEY key) {
    auto& state = Desktop();
    std::lock_guard guard(state.lock);
    // erase returns how many entries it removed, so closing a handle a second time yields
    // kErrorInvalidHandle.
    const bool open = state.openKeys.erase(reinterpret_cast<uintptr_t>(key)) != 0;
    desktop::Log(state, "RegCloseKey");
    return open ? DESKTOP_ERROR_SUCCESS : desktop::kErrorInvalidHandle;
}

HANDLE FindFirstFileA(LPCSTR pattern, DesktopFindData* data) {
    auto& state = Desktop();
    std::lock_guard guard(state.lock);
    const bool found = pattern && data && state.files.count(desktop::Folded(pattern));
    if (found) {
        *data = {};
        const std::string path = pattern;
        const std::string name = path.substr(path.find_last_of('\\') + 1);
        std::snprintf(data->fileName, sizeof data->fileName, "%s", name.c_str());
    }
    desktop::Log(state,
                 "FindFirstFileA(" + desktop::Text(pattern) + ") -> " + (found ? "found" : "none"));
    return found ? reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x2000))
                 : DESKTOP_INVALID_HANDLE_VALUE;
}

BOOL FindClose(HANDLE find) {
    auto& state = Desktop();
    std::lock_guard guard(state.lock);
    desktop::Log(state, "FindClose");
    return find == reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x2000));
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    auto& state = Desktop();
    std::lock_guard guard(state.lock);
    desktop::Log(
        state, "MessageBoxA(owner=" + desktop::Pointer(owner) + ", text=" + desktop::Text(text) +
                   ", caption=" + desktop::Text(caption) + ", type=" + std::to_string(type) + ")");
    return desktop::kIdOk;
}

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder,
                        int show) {
    auto& state = Desktop();
    std::lock_guard guard(state.lock);
    desktop::Log(
        state, "ShellExecuteA(owner=" + desktop::Pointer(owner) + ", verb=" + desktop::Text(verb) +
                   ", file=" + desktop::Text(file) + ", parameters=" + desktop::Text(parameters) +
                   ", folder=" + desktop::Text(folder) + ", show=" + std::to_string(show) + ")");
    return reinterpret_cast<HINSTANCE>(state.shellResult);
}

UINT WinExec(LPCSTR commandLine, UINT show) {
    auto& state = Desktop();
    std::lock_guard guard(state.lock);
    // The program is the command line's first word, or its quoted start.
    std::string line = commandLine ? commandLine : "";
    std::string program;
    // For "C:\a b\c.exe" /x in quotes, the closing quote is at index 13, so 12 characters are
    // taken from index 1. If the closing quote or the space is missing, npos makes substr run to
    // the end of the line.
    if (!line.empty() && line[0] == '"')
        program = line.substr(1, line.find('"', 1) - 1);
    else
        program = line.substr(0, line.find(' '));
    // WinExec reports success by a value above 31; 2 is its file-not-found answer.
    const UINT result = state.files.count(desktop::Folded(program)) ? 33 : 2;
    desktop::Log(state, "WinExec(" + desktop::Text(commandLine) + ", show=" + std::to_string(show) +
                            ") -> " + std::to_string(result));
    return result;
}

} // extern "C"
