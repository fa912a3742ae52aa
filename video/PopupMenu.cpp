// The display filter's popup menu. The menu itself is not built yet: opening it fails, and
// nothing else happens.
#include "PopupMenu.h"

namespace video {

BOOL OpenPopupMenu() {
    return FALSE;
}

} // namespace video
