// What the manager's files share: the one process-wide state record of the program, owned by
// its main window, and the operations each file offers the others. Everything runs on the
// program's one thread.
#pragma once

#include <vector>

#include "DisplayConfig.h"
#include "ResourceLibraries.h"
#include "windows.h"

namespace manager {

// Control ids of the dialog library's templates that more than one file uses.
inline constexpr int kHeading = 6000;
inline constexpr int kSelector = 2102;  // editor view: the configurations' combo box
inline constexpr int kTabs = 6004;      // editor view: the pages' tab control
inline constexpr int kOrderList = 2093; // order view: the configurations' list box

// Entry indices (item data of both lists): the wide canvas off, the default configuration.
inline constexpr int kDisabledEntry = -2;
inline constexpr int kDefaultEntry = -1;

struct ManagerState {
    HWND MainWindow = nullptr;
    HINSTANCE Instance = nullptr;
    HINSTANCE LanguageLibrary = nullptr;
    HINSTANCE DialogLibrary = nullptr;
    bool DriverActiveAtStart = false;
    bool Landscape = false;
    HWND MenuBar = nullptr;
    HMENU ListMenu = nullptr;
    HMENU ViewMenu = nullptr;
    HWND EditorView = nullptr;
    HWND OrderView = nullptr;
    HWND Pages[4] = {};
    int CurrentPage = -1;
    DisplayConfig DefaultConfig{};
    DisplayConfig DisabledConfig{};
    // The user configurations. The stored list and the plug-in's modes are copied at once and
    // their local-heap arrays freed, so that nothing of them outlives the program.
    std::vector<DisplayConfig> Configs;
    int CurrentIndex = kDefaultEntry;
    bool Dirty = false;
    WCHAR DefaultSizeText[32] = {};
    ExtInterface Ext{};
    bool PluginLoaded = false;
    std::vector<OutputMode> ModeList;
    bool ModesListed = false; // the plug-in has given its list of modes
    int ModeCount = 0;
    // The "Transcriber" question's answer, asked at most once a run.
    bool TranscriberAsked = false;
    bool TranscriberInstalled = false;
};

ManagerState& State();
inline int ConfigCount() {
    return static_cast<int>(State().Configs.size());
}

// ---- The configuration list, ordering and Apply (ManagerList.cpp) ---------------------------
void LoadConfigs();
void FillLists();
void ShowEntry(int index);
void Collect();
void SelectionChangedByUser(int index);
void NewConfig(bool copy);
void RenameConfig();
void DeleteConfig();
void Apply();
void Exit();
INT_PTR CALLBACK OrderViewProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam);
void UpdateMoveButtons();
// The record behind an entry: DisabledConfig, DefaultConfig or Configs[index]; null for none.
DisplayConfig* RecordOf(int index);

// ---- The editor's pages (ManagerPages.cpp) ----------------------------------------------------
bool BuildPages();
void ShowPage(int page);
void ShowRecord(const DisplayConfig& record, int index);
void CollectInto(DisplayConfig* record);
INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace manager
