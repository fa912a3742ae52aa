// Pictures and menus from module resources: bitmaps become DIB sections with the resource's
// own format and pixels, icons are made from a group's image (colour image and AND mask), and
// menu templates become menus. Every resource is checked against its size before it is read.
#include <algorithm>
#include <cstring>
#include <vector>

#include "resources.h"
#include "windows.h"

namespace {

// Turns bytes found in a module's resources into GDI objects. LoadBitmapW and the icon loaders
// first pass a picture through ReadPackedDib, which validates the header and records where the
// pixels start; MakeDibSection and MakeIcon rely on those fields and check no sizes again, so that
// order must hold. LoadMenuW instead runs a MenuReader over the template, a bounded cursor that
// builds popups recursively. Data that fails the checks ends in ERROR_RESOURCE_DATA_NOT_FOUND and
// no object, with half-built menus destroyed.
WORD ReadWord(const BYTE* p) {
    WORD value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Bytes per row, rounded up to a multiple of `alignment` bytes. A 33-pixel row at 1 bit takes (33
// + 31) / 32 * 4 = 8 bytes for a DIB, but (33 + 15) / 16 * 2 = 6 for a device bitmap.
size_t Stride(LONG width, WORD bits, size_t alignment) {
    const size_t rowBits = static_cast<size_t>(width) * bits;
    return (rowBits + alignment * 8 - 1) / (alignment * 8) * alignment;
}

// A packed DIB checked against its size: the header (with colours and masks) and its bits.
struct PackedDib {
    // A copy of the header, since the resource bytes need not be aligned; `bits` still points into
    // the resource, which must outlive this struct.
    BITMAPINFOHEADER header{};
    size_t headerBytes = 0; // header, masks and colour table
    const BYTE* bits = nullptr;
    LONG width = 0;
    LONG height = 0; // rows of the image (half the header's height for an icon image)
    size_t stride = 0;
};

// Reads a packed DIB of `size` bytes; `icon`: the header's height covers the colour image
// and the AND mask, which follows the colour bits.
bool ReadPackedDib(const BYTE* data, DWORD size, bool icon, PackedDib& dib) {
    if (data == nullptr || size < sizeof(BITMAPINFOHEADER))
        return false;
    std::memcpy(&dib.header, data, sizeof dib.header);
    const BITMAPINFOHEADER& h = dib.header;
    const WORD bits = h.biBitCount;
    // These limits come before any arithmetic: they make negating the height safe and keep the
    // size sums below small. The height may reach 8192 because an icon's header counts two images
    // of up to 4096 rows.
    if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biWidth <= 0 ||
        h.biWidth > 4096 || h.biHeight == 0 || h.biHeight < -4096 || h.biHeight > 8192)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    size_t colors = 0;
    // A zero biClrUsed means a full table, so 4 bits give 16 colours; above 8 bits no table is
    // counted.
    if (bits <= 8)
        colors = h.biClrUsed != 0 ? h.biClrUsed : (size_t{1} << bits);
    if (colors > (bits <= 8 ? (size_t{1} << bits) : 0))
        return false;
    size_t masks = 0;
    // With BI_BITFIELDS three DWORD colour masks follow the header and push the pixels back by 12
    // bytes. Run-length compression is refused, since the pixels are later copied as plain rows.
    if (h.biCompression == BI_BITFIELDS && (bits == 16 || bits == 32))
        masks = 3 * sizeof(DWORD);
    else if (h.biCompression != BI_RGB)
        return false;
    dib.width = h.biWidth;
    const LONG rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // An icon's height must split evenly into two images stored bottom-up, so an odd or negative
    // one is refused.
    if (icon && (h.biHeight < 0 || rows % 2 != 0))
        return false;
    dib.height = icon ? rows / 2 : rows;
    dib.stride = Stride(dib.width, bits, 4);
    dib.headerBytes = sizeof(BITMAPINFOHEADER) + masks + colors * sizeof(RGBQUAD);
    // For a 32 x 32 icon at 4 bits: 40 + 16 * 4 = 104 header bytes, 16 * 32 = 512 of colour and 4
    // * 32 = 128 of mask, 744 in all.
    size_t needed = dib.headerBytes + dib.stride * static_cast<size_t>(dib.height);
    if (icon)
        needed += Stride(dib.width, 1, 4) * static_cast<size_t>(dib.height);
    if (needed > size)
        return false;
    dib.bits = data + dib.headerBytes;
    return true;
}

// A DIB section holding the colour image of a checked DIB.
HBITMAP MakeDibSection(const BYTE* data, const PackedDib& dib) {
    // The header, masks and colour table are copied together because CreateDIBSection reads them
    // as one BITMAPINFO, and the header must be changed without touching the resource.
    std::vector<BYTE> info(data, data + dib.headerBytes);
    BITMAPINFOHEADER header = dib.header;
    // For an icon this is half the stored height, so the section leaves out the AND mask. The sign
    // is kept, so rows stay in the order they are stored and one memcpy of all of them is enough.
    header.biHeight = dib.header.biHeight < 0 ? -dib.height : dib.height;
    header.biSizeImage = 0;
    std::memcpy(info.data(), &header, sizeof header);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(info.data()),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr && bits != nullptr)
        std::memcpy(bits, dib.bits, dib.stride * static_cast<size_t>(dib.height));
    return bitmap;
}

// Builds the mask and colour bitmaps separately, then joins them; returns null if either cannot be
// made.
HICON MakeIcon(const kernel::ResourceBytes& image) {
    PackedDib dib;
    if (!ReadPackedDib(image.data, image.size, true, dib)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // The AND mask follows the colour bits, rows bottom-up of 4-byte multiples; a device
    // bitmap takes rows top-down of 2-byte multiples.
    const BYTE* andBits = dib.bits + dib.stride * static_cast<size_t>(dib.height);
    const size_t andStride = Stride(dib.width, 1, 4);
    const size_t maskStride = Stride(dib.width, 1, 2);
    std::vector<BYTE> mask(maskStride * static_cast<size_t>(dib.height));
    // Row 0 of the mask comes from the last stored row. Copying maskStride bytes stays within a
    // source row, because rounding to 2 bytes never gives more than rounding to 4.
    for (LONG y = 0; y < dib.height; ++y)
        std::memcpy(&mask[static_cast<size_t>(y) * maskStride],
                    andBits + static_cast<size_t>(dib.height - 1 - y) * andStride, maskStride);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = CreateBitmap(dib.width, dib.height, 1, 1, mask.data());
    info.hbmColor = MakeDibSection(image.data, dib);
    HICON icon = nullptr;
    if (info.hbmMask != nullptr && info.hbmColor != nullptr)
        icon = CreateIconIndirect(&info);
    // CreateIconIndirect takes copies by its contract, so both bitmaps are still owned here and
    // are deleted on success and failure alike.
    if (info.hbmMask != nullptr)
        DeleteObject(info.hbmMask);
    if (info.hbmColor != nullptr)
        DeleteObject(info.hbmColor);
    return icon;
}

HICON LoadIconImage(HINSTANCE instance, LPCWSTR name, int width, int height) {
    // If either size is missing, both are replaced, so the system size is used as a pair;
    // LoadIconW passes 0, 0 to get this.
    if (width <= 0 || height <= 0) {
        width = GetSystemMetrics(SM_CXICON);
        height = GetSystemMetrics(SM_CYICON);
    }
    kernel::ResourceBytes image;
    if (!kernel::FindIconImage(instance, name, width, height, image))
        return nullptr;
    return MakeIcon(image);
}

// ---- Menu templates -------------------------------------------------------------------------

class MenuReader {
  public:
    // The reader borrows the bytes. pos_ never passes size_, so `size_ - pos_` in the checks below
    // cannot wrap around.
    MenuReader(const BYTE* data, size_t size) : data_(data), size_(size) {}

    bool Header() {
        WORD version = 0;
        WORD offset = 0;
        // The second word says how many further bytes to skip before the first item.
        return Word(version) && Word(offset) && version == 0 && Skip(offset);
    }

    // Appends the items of one level to `menu`, up to the one marked MF_END.
    bool Items(HMENU menu, int depth) {
        // Bounds the recursion, so a deeply nested template cannot exhaust the stack; the menu bar
        // is depth 0.
        if (depth > kMaxDepth)
            return false;
        // Only these bits go on to AppendMenuW. MF_END in particular must be held back: it marks
        // the template's last item and shares its value with MF_HILITE.
        constexpr WORD kKept =
            MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBREAK | MF_MENUBARBREAK;
        while (true) {
            WORD flags = 0;
            if (!Word(flags))
                return false;
            std::u16string text;
            if (flags & MF_POPUP) {
                if (!Text(text))
                    return false;
                HMENU popup = CreatePopupMenu();
                if (popup == nullptr)
                    return false;
                // The popup belongs to this call until AppendMenuW attaches it; after that,
                // destroying the parent destroys it too. That is why it is destroyed here only on
                // failure.
                if (!Items(popup, depth + 1) ||
                    !AppendMenuW(menu, MF_POPUP | (flags & kKept),
                                 reinterpret_cast<UINT_PTR>(popup), text.c_str())) {
                    DestroyMenu(popup);
                    return false;
                }
            } else {
                WORD id = 0;
                // A separator's id and text are read as well, although unused, so that the
                // position lands on the next item.
                if (!Word(id) || !Text(text))
                    return false;
                const BOOL added =
                    (flags & MF_SEPARATOR)
                        ? AppendMenuW(menu, MF_SEPARATOR, 0, nullptr)
                        : AppendMenuW(menu, MF_STRING | (flags & kKept), id, text.c_str());
                if (!added)
                    return false;
            }
            // For a popup this is tested after its own items, with the flags read before them, so
            // the end of an inner level does not end this one.
            if (flags & MF_END)
                return true;
        }
    }

  private:
    static constexpr int kMaxDepth = 16;

    bool Word(WORD& value) {
        if (size_ - pos_ < 2)
            return false;
        value = ReadWord(data_ + pos_);
        pos_ += 2;
        return true;
    }
    bool Skip(size_t bytes) {
        if (size_ - pos_ < bytes)
            return false;
        pos_ += bytes;
        return true;
    }
    bool Text(std::u16string& text) {
        // Running out of data before the terminating zero fails the whole menu.
        for (WORD c; Word(c);) {
            if (c == 0)
                return true;
            text += static_cast<char16_t>(c);
        }
        return false;
    }

    const BYTE* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    kernel::ResourceBytes bytes;
    if (!kernel::FindResourceBytes(instance, RT_BITMAP, name, bytes))
        return nullptr;
    PackedDib dib;
    if (!ReadPackedDib(bytes.data, bytes.size, false, dib)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return MakeDibSection(bytes.data, dib);
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    return LoadIconImage(instance, name, 0, 0);
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags) {
    if (flags & LR_LOADFROMFILE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    switch (type) {
    case IMAGE_BITMAP:
        return LoadBitmapW(instance, name);
    case IMAGE_ICON:
        return LoadIconImage(instance, name, width, height);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
    kernel::ResourceBytes bytes;
    if (!kernel::FindResourceBytes(instance, RT_MENU, name, bytes))
        return nullptr;
    HMENU menu = CreateMenu();
    if (menu == nullptr)
        return nullptr;
    MenuReader reader(bytes.data, bytes.size);
    // Destroying the menu also frees the popups already attached; the error is set afterwards so
    // that the cleanup cannot overwrite it.
    if (!reader.Header() || !reader.Items(menu, 0)) {
        DestroyMenu(menu);
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return menu;
}
