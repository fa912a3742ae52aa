// What the platform's text conversions share with its C runtime: the device's 8-bit code page.
#pragma once

#include "wintypes.h"

namespace kernel {

// The UTF-16 unit a Windows-1252 byte stands for. Every byte has one: the five bytes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same
// value, so narrow text always converts and converts back unchanged.
WCHAR Cp1252ToWide(unsigned char byte);
// The Windows-1252 byte of a code point, or -1 when the code page has none.
int WideToCp1252(char32_t codePoint);

} // namespace kernel
