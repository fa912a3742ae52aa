// The configurations in the registry: the default configuration, the numbered user
// configurations and the selection, under ZEP_KEY_CONFIGS.
//
// The selection is a list index: -2 the disabled entry (no wide canvas), -1 the default
// configuration, 0 ... n-1 a user configuration. "CurrentConfig" stores index + 1.
#pragma once

#include "DisplayConfig.h"
#include "windows.h"

// Reads every configuration. `defaults` receives the default configuration (initial when it
// is not stored); `list` receives a zero-filled LocalAlloc array of `*count` records, or null
// when there are none or the memory cannot be obtained (count 0, index -1 then), which the
// caller frees with LocalFree; `selected` receives the stored selection, -1 when it is missing
// (or not a 32-bit number) or no user configuration exists. Every output may be null. The
// list holds Config1, Config2 ... up to the first missing number; a value that is there but
// cannot be read (not a string, or longer than 255 characters) is skipped. Returns true.
BOOL LoadConfigList(DisplayConfig* defaults, DisplayConfig** list, int* count, int* selected);

// Replaces the stored configurations: the default configuration, the `count` records of `list`
// as Config1 ... and the selection. Numbered values the load did not deliver (unreadable, or
// beyond a missing number) are kept, renumbered after the list; values of other names stay.
// Whole or nothing: false, with the key as it was, when any write or the flush into the device
// image fails.
BOOL SaveConfigList(const DisplayConfig& defaults, const DisplayConfig* list, int count,
                    int selected);

// Fills `config` with the configuration in force: the selected user configuration, or the
// default configuration for every other selection. Returns false only when `config` is null.
BOOL GetCurrentConfig(DisplayConfig* config);

// True when the configuration in force keeps the filters in force over a soft reset.
BOOL CurrentConfigKeepsCanvas();
