// Everything device code needs from the platform, as the handheld's SDK would offer it.
#pragma once

#include "wintypes.h"
#include "wcrt.h"
#include "winbase.h"
#include "winreg.h"
#include "winuser.h"
#include "windlg.h"
#include "wingdi.h"
