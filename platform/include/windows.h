// Everything device code needs from the platform, as the handheld's SDK would offer it.
#pragma once

#include "wcrt.h"
#include "winbase.h"
#include "windlg.h"
#include "wingdi.h"
#include "winreg.h"
#include "wintypes.h"
#include "winuser.h"
