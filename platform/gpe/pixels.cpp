// Per-depth pixel access: one operations table per depth, filled by template instantiation from
// the pixel layouts of the display driver interface.
#include <cstring>

#include "gpe.h"

namespace gpe {
namespace {

template <ULONG Bits>
struct Layout;

// Sub-byte depths. 1 bit: most significant bit first. 4 bits: even x in the high nibble. 2 bits:
// pixel 0 in the two least significant bits (the opposite order of the other two).
template <ULONG Bits>
struct SubByte {
    static constexpr ULONG kPerByte = 8 / Bits;
    static constexpr ULONG kMask = (1u << Bits) - 1;
    static unsigned Shift(LONG x) {
        const unsigned slot = static_cast<unsigned>(x) % kPerByte;
        if constexpr (Bits == 2)
            return 2 * slot;
        else
            return 8 - Bits - Bits * slot;
    }
    static ULONG Read(const BYTE* row, LONG x) { return (row[x / kPerByte] >> Shift(x)) & kMask; }
    static void Write(BYTE* row, LONG x, ULONG value) {
        BYTE& byte = row[x / kPerByte];
        const unsigned shift = Shift(x);
        byte = static_cast<BYTE>((byte & ~(kMask << shift)) | ((value & kMask) << shift));
    }
    static void Fill(BYTE* row, LONG x0, LONG x1, ULONG value) {
        // Ragged edges pixel by pixel, whole bytes in between with the value in every slot.
        while (x0 < x1 && static_cast<ULONG>(x0) % kPerByte != 0)
            Write(row, x0++, value);
        while (x1 > x0 && static_cast<ULONG>(x1) % kPerByte != 0)
            Write(row, --x1, value);
        if (x0 < x1) {
            BYTE replicated = 0;
            for (ULONG slot = 0; slot < kPerByte; ++slot)
                replicated = static_cast<BYTE>(replicated << Bits | (value & kMask));
            std::memset(row + x0 / kPerByte, replicated, (x1 - x0) / kPerByte);
        }
    }
};

template <>
struct Layout<1> : SubByte<1> {};
template <>
struct Layout<2> : SubByte<2> {};
template <>
struct Layout<4> : SubByte<4> {};

// Whole-byte depths: little-endian values of 1 to 4 bytes.
template <ULONG Bytes>
struct WholeBytes {
    static ULONG Read(const BYTE* row, LONG x) {
        const BYTE* p = row + static_cast<ptrdiff_t>(x) * Bytes;
        ULONG value = 0;
        for (ULONG i = 0; i < Bytes; ++i)
            value |= static_cast<ULONG>(p[i]) << (8 * i);
        return value;
    }
    static void Write(BYTE* row, LONG x, ULONG value) {
        BYTE* p = row + static_cast<ptrdiff_t>(x) * Bytes;
        for (ULONG i = 0; i < Bytes; ++i)
            p[i] = static_cast<BYTE>(value >> (8 * i));
    }
    static void Fill(BYTE* row, LONG x0, LONG x1, ULONG value) {
        if (x0 >= x1)
            return;
        if constexpr (Bytes == 1) {
            std::memset(row + x0, static_cast<BYTE>(value), x1 - x0);
        } else {
            // One pixel written, then doubled by copying what is already written.
            BYTE* start = row + static_cast<ptrdiff_t>(x0) * Bytes;
            const size_t total = static_cast<size_t>(x1 - x0) * Bytes;
            Write(start, 0, value);
            size_t done = Bytes;
            while (done < total) {
                const size_t chunk = done < total - done ? done : total - done;
                std::memcpy(start + done, start, chunk);
                done += chunk;
            }
        }
    }
};

template <>
struct Layout<8> : WholeBytes<1> {};
template <>
struct Layout<16> : WholeBytes<2> {};
template <>
struct Layout<24> : WholeBytes<3> {};
template <>
struct Layout<32> : WholeBytes<4> {};

constexpr ULONG ValueMask(ULONG bits) {
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

template <ULONG Bits>
constexpr PixelOps MakeOps() {
    return PixelOps{Bits, ValueMask(Bits), &Layout<Bits>::Read, &Layout<Bits>::Write,
                    &Layout<Bits>::Fill};
}

constexpr PixelOps kOps[] = {MakeOps<1>(),  MakeOps<2>(),  MakeOps<4>(), MakeOps<8>(),
                             MakeOps<16>(), MakeOps<24>(), MakeOps<32>()};

} // namespace

const PixelOps* PixelOpsFor(ULONG bitsPerPixel) {
    for (const PixelOps& ops : kOps)
        if (ops.bitsPerPixel == bitsPerPixel)
            return &ops;
    return nullptr;
}

} // namespace gpe
