// Running the simulated device from the emulator: the driver chain for the configuration in
// force, boot, programs and escapes to the display driver.
#pragma once

#include <string>

#include "wintypes.h"

namespace emu {

// Makes the image's driver chain match its selected entry, as the manager's Apply leaves it:
// the filters in the chain while a configuration is selected (the default one or a user
// configuration), the device's own drivers while the wide canvas is off (-2, or the safety
// path's -3). A filter that the device does not hold leaves its entry to the device's driver,
// which then delivers its input to the system directly. Prints the entry in force. Takes
// effect at the next boot. Returns what is in force for people: the configuration's text form,
// or that the wide canvas is off or not installed.
std::string ApplySelectedConfig();

// Boots the device of the open image; false, with a message, when it did not come up.
bool StartDevice();

// Runs a device program to its end (real time, at most `timeoutMs`): its exit code, STILL_ACTIVE
// when it is still running then, -1 when it could not be started.
int RunProgram(const std::u16string& program, const std::u16string& arguments, DWORD timeoutMs);

// Starts a window program and waits (real time, at most `timeoutMs`) until its main thread
// waits for messages with none queued, its windows painted. Returns STILL_ACTIVE then, WinMain's
// result when the program ended instead, -1 when it could not be started or did not settle.
int ShowProgram(const std::u16string& program, const std::u16string& arguments, DWORD timeoutMs);

// Starts a device program and waits (real time, at most `timeoutMs`) until its main thread
// has ended or waits for messages with none queued. False, with a message, when it could not
// be started.
bool LaunchProgram(const std::u16string& program, const std::u16string& arguments, DWORD timeoutMs);

// ExtEscape on a device context of the whole screen: the display driver's result.
int ScreenEscape(ULONG code, const void* input, int inputSize, void* output, int outputSize);

} // namespace emu
