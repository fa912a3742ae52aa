// Access to the 14 contiguous integers of a configuration record (Width ... OutputRefresh) by
// position, for tables and random records.
#pragma once

#include <cstring>

#include "DisplayConfig.h"

namespace common_tests {

inline constexpr size_t kRecordIntegers = 14;

inline void SetInteger(DisplayConfig& config, size_t position, LONG value) {
    std::memcpy(reinterpret_cast<unsigned char*>(&config) + offsetof(DisplayConfig, Width) +
                    position * sizeof(LONG),
                &value, sizeof value);
}

} // namespace common_tests
