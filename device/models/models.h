// The table of named device models: the kinds of handheld an image can be. The platform applies
// a model (host::SetDeviceModel); this table names the ones the emulator and the tests offer.
#pragma once

#include <span>
#include <string_view>

#include "pphost.h"

// Every named model, the default ("default": 240 x 320 at 16 bits) first.
std::span<const host::DeviceModel> DeviceModels();
// The model of that name, compared without regard to ASCII case; null when there is none.
const host::DeviceModel* FindDeviceModel(std::string_view name);
