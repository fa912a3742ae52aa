// The manifest of an installation package: the file "Package.txt" inside the cabinet, UTF-8
// text, one entry a line, fields separated by tabs; blank lines and lines starting with "#" are
// skipped.
//
//   App<TAB>NAME                      the application's name (its key "Software\Apps\NAME")
//   InstallDir<TAB>\FOLDER            the installation directory, an absolute device path
//   Setup<TAB>CABNAME                 the setup library the installer calls (optional)
//   File<TAB>CABNAME<TAB>DESTINATION  a file of the cabinet, installed as DESTINATION\CABNAME
//   RegString<TAB>KEY<TAB>NAME<TAB>TEXT   a string value under HKEY_LOCAL_MACHINE
//   RegNumber<TAB>KEY<TAB>NAME<TAB>NUMBER a 32-bit number value (decimal, may be negative)
//
// DESTINATION is "%InstallDir%" or "%Windows%", optionally followed by "\" and subfolders. An
// empty NAME is the key's unnamed value. CABNAME and the subfolders must stay inside their
// destination: relative, no "." or ".." component, no drive, no empty component.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "windows.h"

namespace installer {

inline constexpr char kManifestName[] = "Package.txt";

enum class Destination { InstallDir, Windows };

struct ManifestFile {
    std::string cabName;         // the file's name in the cabinet
    Destination destination;     // the folder it goes under
    std::u16string relativePath; // below that folder: subfolders and the cabinet name, "\"
};

struct ManifestValue {
    std::u16string key;  // under HKEY_LOCAL_MACHINE
    std::u16string name; // empty: the unnamed value
    DWORD type;          // REG_SZ or REG_DWORD
    std::u16string text;
    DWORD number;
};

struct Manifest {
    std::u16string app;
    std::u16string installDir;
    std::string setup; // cabinet name of the setup library; empty when there is none
    std::vector<ManifestFile> files;
    std::vector<ManifestValue> values;
};

// Parses and checks a manifest. False with "line N: what is wrong" (or what is missing) in
// `error`. Two files may not land on the same path.
bool ParseManifest(std::string_view text, Manifest& manifest, std::string& error);

// The device path a file is installed at.
std::u16string InstalledPath(const Manifest& manifest, const ManifestFile& file);

// UTF-8 to UTF-16; false for text that is not well-formed UTF-8.
bool Utf8ToUtf16(std::string_view text, std::u16string& out);
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace installer
