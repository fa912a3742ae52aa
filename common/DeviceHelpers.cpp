// Device model checks and text trimming.
#include "DeviceHelpers.h"

#include <cstring>

BOOL IsNotJornada5xx() {
    // The OEM text is read into 256 bytes; a device whose text does not fit is no Jornada.
    WCHAR oemInfo[128] = {};
    if (!SystemParametersInfoW(SPI_GETOEMINFO, sizeof oemInfo, oemInfo, 0))
        return TRUE;
    oemInfo[127] = 0;
    _wcslwr(oemInfo);
    return !wcsstr(oemInfo, u"jornada 52") && !wcsstr(oemInfo, u"jornada 54");
}

LPWSTR TrimWhitespace(LPWSTR text) {
    if (!text)
        return text;
    auto blank = [](WCHAR c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; };
    size_t length = wcslen(text);
    while (length > 0 && blank(text[length - 1]))
        text[--length] = 0;
    size_t lead = 0;
    while (lead < length && blank(text[lead]))
        ++lead;
    if (lead > 0)
        std::memmove(text, text + lead, (length - lead + 1) * sizeof(WCHAR));
    return text;
}
