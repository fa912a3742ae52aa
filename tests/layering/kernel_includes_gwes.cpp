// Compiled with the kernel's include path by the test Platform.KernelCannotIncludeGwesHeaders,
// which passes only when GWES's header is not found there.
#include "boot.h"
