// Placeholder until the process model lands: no thread is ever terminated.
#include "kernel.h"

namespace kernel {
void CheckAlive() {}
} // namespace kernel
