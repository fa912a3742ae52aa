// The editor's output page (ManagerOutput.cpp), made only when the output plug-in loads.
#pragma once

#include "DisplayConfig.h"
#include "windows.h"

namespace manager {

// Sets the page's texts, lists the plug-in's outputs and asks for its modes.
bool BuildOutputPage();
// Shows the record's output and mode (after the display and options pages).
void ShowOutputRecord(const DisplayConfig& record, int index);
// Writes the chosen output and mode into the record.
void CollectOutput(DisplayConfig* record);
// A notification of one of the page's controls; false when it is none of the page's.
bool OutputCommand(int id, WORD code);
// Sets a size field of the display page (ManagerPages.cpp).
void SetDisplaySizeField(int id, LONG value);

} // namespace manager
