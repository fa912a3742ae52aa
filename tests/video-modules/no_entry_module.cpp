// A library that loads but is no display driver: it has no DrvEnableDriver.
#include "windows.h"

MODULE_EXPORT int NotADisplayDriver() {
    return 1;
}
