// Icons: an AND mask and an XOR image, drawn by DrawIconEx as two blits (the mask with SRCAND
// through a table { 0, all ones }, then the image with SRCINVERT), stretched through DrvAnyBlt
// when drawn at another size.
#include "gdi.h"

using namespace gwes;

namespace {

std::shared_ptr<IconObject> FindIcon(HICON icon) {
    return Find<IconObject>(icon, ObjectKind::Icon);
}

// One of the recipe's blits of rows [top, top + height) of `surface`.
BOOL IconBlit(const Target& target, const RECTL& rect, Source& source, LONG top, LONG width,
              LONG height, ROP4 rop4) {
    // Offsetting the source rows by `top` lets one bitmap hold both parts of a monochrome icon,
    // with no copy made to separate them.
    const RECTL from{0, top, width, top + height};
    // A 32x32 icon drawn into a 32x32 rectangle takes the plain blit; drawn into 48x48 it is
    // stretched.
    const bool sameSize = rect.right - rect.left == width && rect.bottom - rect.top == height;
    if (sameSize)
        return DdiBitBlt(target, rect, &source, POINTL{0, top}, nullptr, POINTL{0, 0}, nullptr,
                         rop4, false);
    return DdiStretch(target, rect, source, from, nullptr, rop4);
}

} // namespace

// Both bitmaps are copied, so the icon shares nothing with the caller's bitmaps, which stay the
// caller's to delete.
HICON CreateIconIndirect(PICONINFO info) {
    GdiLock lock(DisplayLock());
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto mask = FindBitmap(info->hbmMask);
    auto color = info->hbmColor ? FindBitmap(info->hbmColor) : nullptr;
    // A colour handle that finds no bitmap is an error here; it does not fall back to a monochrome
    // icon.
    if (!mask || mask->space.Bits() != 1 || (info->hbmColor != nullptr && !color)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (color && (color->Width() != mask->Width() || color->Height() > mask->Height())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Without a colour bitmap the mask holds the AND rows and then the image rows, so it needs at
    // least one of each.
    if (!color && mask->Height() < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto icon = std::make_shared<IconObject>();
    icon->mask = CopyBitmap(*mask);
    icon->color = color ? CopyBitmap(*color) : nullptr;
    if (!icon->mask || (color && !icon->color)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    icon->isIcon = info->fIcon != FALSE;
    icon->xHotspot = info->xHotspot;
    icon->yHotspot = info->yHotspot;
    // An icon's hotspot is its centre whatever the caller passed: 16, 16 for a 32x32 icon. A
    // cursor keeps the caller's values.
    if (icon->isIcon) {
        icon->xHotspot = static_cast<DWORD>(icon->Width() / 2);
        icon->yHotspot = static_cast<DWORD>(icon->Height() / 2);
    }
    return static_cast<HICON>(AddObject(icon));
}

BOOL DestroyIcon(HICON handle) {
    GdiLock lock(DisplayLock());
    // Looking the handle up as an icon first keeps RemoveObject from dropping an object of another
    // kind.
    if (!FindIcon(handle))
        return FALSE;
    return RemoveObject(handle) ? TRUE : FALSE;
}

BOOL GetIconInfo(HICON handle, PICONINFO info) {
    GdiLock lock(DisplayLock());
    auto icon = FindIcon(handle);
    if (!icon || info == nullptr)
        return FALSE;
    // Both copies are made before `info` is written or a handle is added, so a failure leaves
    // neither behind.
    auto mask = CopyBitmap(*icon->mask);
    auto color = icon->color ? CopyBitmap(*icon->color) : nullptr;
    if (!mask || (icon->color && !color))
        return FALSE;
    info->fIcon = icon->isIcon ? TRUE : FALSE;
    info->xHotspot = icon->xHotspot;
    info->yHotspot = icon->yHotspot;
    // These are new bitmaps, which the caller has to delete.
    info->hbmMask = static_cast<HBITMAP>(AddObject(mask));
    info->hbmColor = color ? static_cast<HBITMAP>(AddObject(color)) : nullptr;
    return TRUE;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON handle, int width, int height, UINT /*step*/,
                HBRUSH /*flickerFree*/, UINT flags) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    auto icon = FindIcon(handle);
    Target target;
    if (dc == nullptr || !icon || (flags & DI_NORMAL) == 0 || !ResolveTarget(*dc, target))
        return FALSE;
    const LONG iconWidth = icon->Width();
    const LONG iconHeight = icon->Height();
    // A zero size means the icon's own; negative sizes are refused just below.
    const LONG w = width > 0 ? width : iconWidth;
    const LONG h = height > 0 ? height : iconHeight;
    if (width < 0 || height < 0)
        return FALSE;
    // The saturating sum keeps the right and bottom edges from wrapping for positions near the end
    // of the LONG range.
    const RECTL rect{x, y, AddSat(x, w), AddSat(y, h)};

    if (flags & DI_MASK) {
        Source mask;
        mask.surface = icon->mask->surface.get();
        // A mask bit of 0 blackens the pixel so that the image can be XORed in; a bit of 1 leaves
        // the destination as it was.
        mask.xlate.SetTable({0, eng::AllOnes(target.space->format)});
        if (!IconBlit(target, rect, mask, 0, iconWidth, iconHeight, eng::kIconMaskRop))
            return FALSE;
    }
    if (flags & DI_IMAGE) {
        // A monochrome icon's image is the lower half of its mask, black and white whatever the
        // device context's colours.
        const BitmapObject& image = icon->color ? *icon->color : *icon->mask;
        ColorSpace space = image.space;
        space.monochrome = false;
        // The image of a 32x64 monochrome mask starts at row 32, while a colour bitmap starts at
        // row 0.
        const LONG top = icon->color ? 0 : iconHeight;
        Source source;
        if (!PrepareSource(target, image.surface.get(), space, false,
                           RECTL{0, top, iconWidth, top + iconHeight}, RGB(255, 255, 255), source))
            return FALSE;
        // XOR gives the image's own colours only where the mask pass has cleared the pixels, so an
        // image drawn alone needs another operation.
        const ROP4 rop = (flags & DI_MASK) ? eng::kIconImageRop : eng::kIconImageOnlyRop;
        if (!IconBlit(target, rect, source, top, iconWidth, iconHeight, rop))
            return FALSE;
    }
    return TRUE;
}
