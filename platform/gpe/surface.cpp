// The surface and driver base classes of the GPE library.
#include <cstring>
#include <new>

#include "gpe.h"

namespace {

// The largest buffer a surface allocates for itself (a 4096 x 4096 panel at 32 bits).
constexpr size_t kMaxOwnedBytes = size_t{4096} * 4096 * 4;

} // namespace

GPESurf::GPESurf(LONG width, LONG height, void* scan0, LONG stride, ULONG format)
    : fields_{static_cast<BYTE*>(scan0),    stride, format, 0, 0, width, height,
              gpe::BitsOfGPEFormat(format), 0} {}

GPESurf::GPESurf(LONG width, LONG height, ULONG format)
    : fields_{nullptr, 0, format, 0, 0, width, height, gpe::BitsOfGPEFormat(format), 0} {
    const ULONG bits = fields_.bitsPerPixel;
    if (bits == 0 || width < 0 || height < 0 || width > 4096 || height > 4096)
        return;
    const LONG stride = gpe::AlignedStride(width, bits);
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    if (bytes > kMaxOwnedBytes)
        return;
    // At least one byte, so that an empty surface still counts as allocated.
    BYTE* buffer = new (std::nothrow) BYTE[bytes ? bytes : 1];
    if (!buffer)
        return;
    std::memset(buffer, 0, bytes ? bytes : 1);
    fields_.buffer = buffer;
    fields_.stride = stride;
    fields_.ownsBuffer = 1;
}

GPESurf::~GPESurf() {
    if (fields_.ownsBuffer)
        delete[] fields_.buffer;
}

GPE::~GPE() = default;
