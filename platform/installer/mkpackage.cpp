// mkpackage: makes an installation package on the host.
//
//   mkpackage OUT.cab MANIFEST FILE...
//
// The manifest is checked and stored as Package.txt; every FILE is stored under its own file
// name, and every file the manifest installs (and its setup library) must be among them.
#include <cstdio>
#include <set>

#include "Cabinet.h"
#include "HostFile.h"
#include "PackageManifest.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mkpackage OUT.cab MANIFEST FILE...\n");
        return 2;
    }
    std::vector<installer::CabinetFile> files(1);
    files[0].name = installer::kManifestName;
    if (!installer::ReadHostFile(argv[2], files[0].data)) {
        std::fprintf(stderr, "mkpackage: cannot read %s\n", argv[2]);
        return 1;
    }
    installer::Manifest manifest;
    std::string error;
    const std::string text(files[0].data.begin(), files[0].data.end());
    if (!installer::ParseManifest(text, manifest, error)) {
        std::fprintf(stderr, "mkpackage: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    std::set<std::string> names;
    for (int i = 3; i < argc; ++i) {
        installer::CabinetFile file;
        file.name = std::filesystem::path(argv[i]).filename().string();
        if (!installer::ReadHostFile(argv[i], file.data)) {
            std::fprintf(stderr, "mkpackage: cannot read %s\n", argv[i]);
            return 1;
        }
        names.insert(file.name);
        files.push_back(std::move(file));
    }
    for (const auto& file : manifest.files) {
        if (!names.count(file.cabName)) {
            std::fprintf(stderr, "mkpackage: the manifest installs %s, which was not given\n",
                         file.cabName.c_str());
            return 1;
        }
    }
    if (!manifest.setup.empty() && !names.count(manifest.setup)) {
        std::fprintf(stderr, "mkpackage: the setup library %s was not given\n",
                     manifest.setup.c_str());
        return 1;
    }
    if (!installer::WriteCabinet(argv[1], files, error)) {
        std::fprintf(stderr, "mkpackage: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
