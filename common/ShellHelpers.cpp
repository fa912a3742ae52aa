// Shell integration helpers.
#include "ShellHelpers.h"

BOOL KeepRectInside(RECT* out, const RECT* rect, const RECT* bounds) {
    RECT moved = *rect;
    if (moved.left < bounds->left) {
        moved.right += bounds->left - moved.left;
        moved.left = bounds->left;
    }
    if (moved.top < bounds->top) {
        moved.bottom += bounds->top - moved.top;
        moved.top = bounds->top;
    }
    if (moved.right > bounds->right) {
        moved.left -= moved.right - bounds->right;
        moved.right = bounds->right;
    }
    if (moved.bottom > bounds->bottom) {
        moved.top -= moved.bottom - bounds->bottom;
        moved.bottom = bounds->bottom;
    }
    *out = moved;
    return TRUE;
}
