// The C++ form of a module's resources: each resource's bytes as a constant array, and the
// directory that the module exports under the name the loader looks for.
#include <cstdio>

#include "ResourceCompiler.h"

namespace rescomp {

namespace {

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// A name as a UTF-16 literal; names are identifiers, so plain ASCII.
std::string Literal(const std::u16string& text) {
    std::string literal = "u\"";
    for (char16_t c : text)
        literal += static_cast<char>(c);
    return literal + "\"";
}

std::string IdFields(const ResourceId& id) {
    if (id.text.empty())
        return std::to_string(id.number) + ", nullptr";
    return "0, " + Literal(id.text);
}

} // namespace

std::string ModuleSource(const Module& module, std::string_view scriptName) {
    std::string out;
    out += "// The resources of a module, compiled from " + std::string(scriptName) +
           " by rescomp.\n// Generated: change the script, not this file.\n";
    out += "#include \"windows.h\"\n\nnamespace {\n\n";
    for (size_t i = 0; i < module.resources.size(); ++i) {
        const auto& bytes = module.resources[i].bytes;
        // Aligned like the records that the resources start with.
        out += "alignas(8) const BYTE kResource" + std::to_string(i) + "[] = {";
        for (size_t k = 0; k < bytes.size(); ++k) {
            out += (k % 16 == 0) ? "\n    " : " ";
            out += Hex(bytes[k], 2) + ",";
        }
        out += "\n};\n\n";
    }
    if (!module.resources.empty()) {
        out += "const MODULE_RESOURCE kResources[] = {\n";
        for (size_t i = 0; i < module.resources.size(); ++i) {
            const Resource& r = module.resources[i];
            const std::string data = "kResource" + std::to_string(i);
            out += "    {" + IdFields(r.type) + ", " + IdFields(r.name) + ", " +
                   Hex(r.language, 4) + ", sizeof " + data + ", " + data + "},\n";
        }
        out += "};\n\n";
    }
    out += "} // namespace\n\n";
    out += "MODULE_EXPORT const MODULE_RESOURCE_DIRECTORY ModuleResources = {";
    if (module.resources.empty())
        out += "0, nullptr};\n";
    else
        out += std::to_string(module.resources.size()) + ", kResources};\n";
    return out;
}

} // namespace rescomp
