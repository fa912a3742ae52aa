// .reg import: any text is imported whole or refused whole, in either mode; what an import
// leaves exports to a text that imports strictly into an empty registry and exports again to
// the same bytes.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "pphost.h"

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is the file as it is (so that .reg files serve as seeds); an odd length imports
    // it strictly.
    const bool strict = (size & 1) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    host::ClearRegistry();
    const std::string empty = host::RegistryText();
    std::string error;
    std::vector<std::string> warnings;
    const bool imported = host::ImportRegistryText(
        text, &error, strict ? host::RegImportMode::Strict : host::RegImportMode::SkipMalformed,
        &warnings);
    const std::string exported = host::RegistryText();
    if (!imported) {
        Check(exported == empty); // refused whole
        return 0;
    }
    host::ClearRegistry();
    Check(host::ImportRegistryText(exported, &error, host::RegImportMode::Strict));
    Check(host::RegistryText() == exported);
    return 0;
}
