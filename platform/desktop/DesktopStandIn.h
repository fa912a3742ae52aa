// The host's side of the desktop stand-in: what tests set up on the simulated desktop (its
// registry, its files, what the shell answers) and the log of the calls made to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace desktop {

// Forgets every key, file, answer and logged call.
void Reset();
// A string value of HKEY_LOCAL_MACHINE; an empty `name` is the key's unnamed value. Key paths
// are matched without regard to case; a path starting with "\" is refused by the registry
// (ERROR_BAD_PATHNAME), as the desktop platform's registry does.
void SetRegistryString(const std::string& key, const std::string& name, const std::string& value);
// A file that exists on the desktop (full path, matched without regard to case).
void AddFile(const std::string& path);
// What the shell's open request returns (above 32 for success).
void SetShellResult(intptr_t result);
// Every call made, in order, one line each, for example
// "MessageBoxA(owner=0x10, text=..., caption=..., type=16) -> 1".
std::vector<std::string> Calls();

} // namespace desktop
