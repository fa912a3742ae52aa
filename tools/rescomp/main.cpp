// rescomp SCRIPT OUTPUT [DEPFILE]: compiles a resource script into the C++ source of the
// module's resource directory; with DEPFILE, also writes the files the script read, in the
// form the build tools read ("OUTPUT: SCRIPT FILE ...").
#include <cstdio>
#include <fstream>

#include "ResourceCompiler.h"

namespace {

std::string Escaped(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\')
            out += '\\';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

// Writes through a temporary file, so that a failed run leaves no half-written output.
bool WriteFile(const std::filesystem::path& file, const std::string& text) {
    const std::filesystem::path temporary = file.string() + ".tmp";
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        if (!stream || !stream.write(text.data(), static_cast<std::streamsize>(text.size())))
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    return !error;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: rescomp SCRIPT OUTPUT [DEPFILE]\n");
        return 2;
    }
    const std::filesystem::path script = argv[1];
    std::vector<uint8_t> bytes;
    if (!rescomp::ReadWholeFile(script, bytes)) {
        std::fprintf(stderr, "%s: cannot read\n", script.c_str());
        return 1;
    }
    const std::string text(bytes.begin(), bytes.end());
    rescomp::Module module;
    std::string error;
    if (!rescomp::CompileScript(text, script.parent_path(), module, error)) {
        std::fprintf(stderr, "%s:%s\n", script.c_str(), error.c_str());
        return 1;
    }
    const std::filesystem::path output = argv[2];
    if (!WriteFile(output, rescomp::ModuleSource(module, script.filename().string()))) {
        std::fprintf(stderr, "%s: cannot write\n", output.c_str());
        return 1;
    }
    if (argc == 4) {
        std::string rule = Escaped(output.string()) + ":";
        rule += " " + Escaped(script.string());
        for (const auto& input : module.inputs)
            rule += " " + Escaped(input.string());
        if (!WriteFile(argv[3], rule + "\n")) {
            std::fprintf(stderr, "%s: cannot write\n", argv[3]);
            return 1;
        }
    }
    return 0;
}
