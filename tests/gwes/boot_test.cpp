// GWES's boot, shutdown and soft reset on a device image: the drivers named in the registry are
// brought up through their interfaces and taken down again, the start-up folder's shortcuts
// run, and a reset request ends every process and boots again with the registry kept.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "boot.h"
#include "device_fixture.h"
#include "models.h"
#include "pphost.h"
#include "pphw.h"
#include "registry_readers.h"
#include "tlhelp32.h"
#include "winddi.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

// The helpers below open these paths under HKEY_LOCAL_MACHINE. Tests write the driver keys before
// host::Boot(), because the boot reads them to pick and configure the drivers; the Software\\Tests
// keys carry settings and records of the test modules.
constexpr WCHAR kDisplayKey[] = u"System\\GDI\\Drivers";
constexpr WCHAR kTouchKey[] = u"HARDWARE\\DEVICEMAP\\TOUCH";
constexpr WCHAR kKeyboardKey[] = u"HARDWARE\\DEVICEMAP\\KEYBD";
constexpr WCHAR kBootDisplayKey[] = u"Software\\Tests\\BootDisplay";
constexpr WCHAR kResetProgramKey[] = u"Software\\Tests\\ResetProgram";
// The Windows headers name no constants for letter keys; a letter's virtual key code is the ASCII
// code of its capital.
constexpr UINT kVkA = 0x41;

// Copies a module of the test folder into the image's \Windows.
void InstallTestModule(const char* name) {
    const fs::path target = host::ImageFolder() / "root" / "Windows" / name;
    // Without overwrite_existing, copy_file throws when the target is already there.
    fs::copy_file(fs::path(DEVICE_TEST_MODULE_FOLDER) / name, target,
                  fs::copy_options::overwrite_existing);
}

// The key is created when it does not exist yet. ASSERT_EQ needs a void function and leaves only
// this helper, so after a failure the calling test runs on.
void WriteText(LPCWSTR keyPath, LPCWSTR name, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // REG_SZ data is counted in bytes and includes the terminating null: "DDI.DLL" has 7
    // characters, so (7 + 1) * 2 = 16 bytes are written.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

// Creating the key here lets a test leave a setting for a driver before that driver has run for
// the first time.
void WriteNumber(LPCWSTR keyPath, LPCWSTR name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

using testing_support::ReadNumber;

std::string ReadText(LPCWSTR keyPath, LPCWSTR name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "";
    WCHAR buffer[1024] = {};
    // One WCHAR of the zeroed buffer is withheld from the query, so the text stays terminated even
    // if the stored data has no null of its own. That leaves 2048 - 2 = 2046 bytes, or 1023
    // characters. A missing value leaves the buffer empty and reads as "", like a missing key.
    DWORD size = sizeof buffer - sizeof(WCHAR);
    RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    return host::ToUtf8(buffer);
}

struct Running {
    std::string name;
    DWORD id;
};

std::vector<Running> RunningProcesses() {
    std::vector<Running> running;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    // Process32FirstW checks dwSize and fails if it is not set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        running.push_back({host::ToUtf8(entry.szExeFile), entry.th32ProcessID});
    // Windows CE releases a snapshot through this call, not through CloseHandle.
    CloseToolhelp32Snapshot(snapshot);
    return running;
}

// The ids of the running processes of that name.
std::vector<DWORD> ProcessIds(const std::string& name) {
    std::vector<DWORD> ids;
    for (const auto& process : RunningProcesses()) {
        // The comparison is exact, including case, so callers have to spell the name as the
        // process list does.
        if (process.name == name)
            ids.push_back(process.id);
    }
    return ids;
}

bool Loaded(LPCWSTR module) {
    // GetModuleHandleW adds no reference, so asking does not itself keep a module loaded and spoil
    // the later checks that it is gone.
    return GetModuleHandleW(module) != nullptr;
}

// Polls (real time) until `done` holds; input travels through driver threads.
bool Eventually(const std::function<bool()>& done) {
    // The condition is tested before the deadline, so one that already holds returns at once
    // without sleeping. The limit of 10 seconds only bounds how long a failing test takes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Presses and releases a key; true when GWES received both events.
bool KeyReachesGwes(UINT key) {
    // The length is taken before injecting, so entries from earlier presses do not count. Only
    // growth by two is checked here; tests that care about codes and flags read KeyLog themselves.
    const size_t before = gwes::KeyLog().size();
    host::InjectKey(key, true);
    host::InjectKey(key, false);
    return Eventually([&] { return gwes::KeyLog().size() >= before + 2; });
}

std::string Number(size_t value) {
    return std::to_string(value);
}

// What the logging display driver records for a boot up to DrvEnablePDEV of the panel's mode.
std::string CallsUpToPdev() {
    // The model is read when the function is called, so the text follows whatever model is set at
    // that time; a 240 x 320 panel gives "EnablePDEV:240x320:". GetModes appears twice because the
    // modes are asked for first with size 0 and no buffer, then with a buffer that holds two
    // DEVMODEW.
    const host::DeviceModel model = host::CurrentDeviceModel();
    return "EnableDriver GetModes:0:null GetModes:" + Number(2 * sizeof(DEVMODEW)) +
           ":buffer EnablePDEV:" + Number(model.panelWidth) + "x" + Number(model.panelHeight) +
           ":" + Number(sizeof(GDIINFO)) + ":" + Number(sizeof(DEVINFO)) + ":hdev";
}

class BootTest : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        // Tests read KeyLog and PenLog from index 0 and compare BootCount with absolute numbers,
        // so they depend on starting without the history of the previous test.
        gwes::ForgetDeviceHistory();
        HwTouchSample sample;
        // The loops here and below have empty bodies on purpose: reading takes the samples and key
        // events still queued in the hardware, which the next boot's drivers would otherwise pick
        // up.
        while (HwReadTouch(&sample)) {
        }
        HwKeyEvent key;
        while (HwReadKey(&key)) {
        }
    }
    void TearDown() override {
        // The device goes down before the base fixture cleans up, also when an ASSERT ended the
        // test early. Tests that have already shut down or closed the image come through here a
        // second time.
        host::Shutdown();
        ImageTest::TearDown();
    }

    // Starts ResetProgram.exe with "reboot" and waits until its process has ended.
    DWORD RunResetProgram() {
        InstallTestModule("ResetProgram.exe");
        // CreateProcessW takes a writable command line, hence a string object and data() instead
        // of a literal. As is usual on Windows CE, it holds the arguments without the program's
        // name.
        std::u16string commandLine = u"reboot";
        PROCESS_INFORMATION started{};
        EXPECT_TRUE(CreateProcessW(u"\\Windows\\ResetProgram.exe", commandLine.data(), nullptr,
                                   nullptr, FALSE, 0, nullptr, nullptr, nullptr, &started));
        // The wait ends whether the program returns by itself or is ended by a reset; the open
        // handle keeps the exit code readable afterwards.
        EXPECT_EQ(WaitForSingleObject(started.hProcess, INFINITE), WAIT_OBJECT_0);
        // Starting from STILL_ACTIVE keeps a failed query from passing for exit code 0, which the
        // reset test expects.
        DWORD exitCode = STILL_ACTIVE;
        GetExitCodeProcess(started.hProcess, &exitCode);
        CloseHandle(started.hProcess);
        CloseHandle(started.hThread);
        return exitCode;
    }
};

TEST_F(BootTest, DefaultImageBringsUpTheDevicesDriversAndShutdownTakesThemDown) {
    // Without the image's touch calibration the touch driver reports raw readings (below).
    HKEY touch = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTouchKey, 0, KEY_ALL_ACCESS, &touch),
              ERROR_SUCCESS);
    // This has to happen before the boot, since a stored calibration is applied when the device
    // boots.
    EXPECT_EQ(RegDeleteValueW(touch, u"CalibrationData"), ERROR_SUCCESS);
    RegCloseKey(touch);
    ASSERT_TRUE(host::Boot());
    EXPECT_EQ(host::BootCount(), 1);
    EXPECT_EQ(ProcessIds("gwes.exe").size(), 1u);
    EXPECT_TRUE(HwGetDisplay()->panelOn); // DDI.DLL's PDEV powers the panel
    EXPECT_TRUE(Loaded(u"DDI.DLL"));
    EXPECT_TRUE(Loaded(u"TOUCH.DLL"));
    EXPECT_TRUE(Loaded(u"keybddr.dll"));

    ASSERT_TRUE(KeyReachesGwes(kVkA));
    const auto keys = gwes::KeyLog();
    EXPECT_EQ(keys[0].keyCode, kVkA);
    // The flags describe the transition: down without "previously down" is a first press and not a
    // repeat, and "previously down" alone is the release.
    EXPECT_EQ(keys[0].flags, KeyStateDownFlag);
    EXPECT_EQ(keys[1].keyCode, kVkA);
    EXPECT_EQ(keys[1].flags, KeyStatePrevDownFlag);

    // Without a stored calibration the touch driver reports raw readings.
    host::InjectTouch(1000, 2000, true);
    // The press must be seen before the release is injected. If both were sent together, the pen
    // could be up again before the first poll and this wait would run into its time limit.
    ASSERT_TRUE(Eventually([] { return gwes::PenIsDown(); }));
    host::InjectTouch(1001, 2001, false);
    ASSERT_TRUE(Eventually([] { return gwes::PenLog().size() >= 2; }));
    const auto pens = gwes::PenLog();
    // Comparing the whole flag word also proves that TouchSampleIsCalibratedFlag is not set; the
    // coordinates are then the injected readings, unchanged.
    EXPECT_EQ(pens[0].flags, TouchSampleValidFlag | TouchSampleDownFlag);
    EXPECT_EQ(pens[0].x, 1000);
    EXPECT_EQ(pens[0].y, 2000);
    EXPECT_EQ(pens[1].flags, TouchSampleValidFlag | TouchSamplePreviousDownFlag);
    EXPECT_FALSE(gwes::PenIsDown());

    host::Shutdown();
    EXPECT_TRUE(host::WaitNoProcesses(0));
    EXPECT_FALSE(HwGetDisplay()->panelOn); // DrvDisablePDEV powered it off
    EXPECT_FALSE(Loaded(u"DDI.DLL"));
    EXPECT_FALSE(Loaded(u"TOUCH.DLL"));
    EXPECT_FALSE(Loaded(u"keybddr.dll"));
    // Shutting down does not alter the count, which counts boots and not running devices.
    EXPECT_EQ(host::BootCount(), 1);
}

TEST_F(BootTest, WorkAreaFollowsTheScreenOfTheBootedModel) {
    const struct {
        const char* model;
        RECT area;
    } cases[] = {
        {"default", {0, 26, 240, 320}},
        {"vga", {0, 26, 480, 640}},
        {"jornada720", {0, 0, 640, 214}}, // older handhelds: the task bar at the bottom
    };
    // Each model gets a boot of its own, and the device is shut down at the end of the round so
    // that the next model is set while nothing runs. The 26 rows at the top are the same at 240 x
    // 320 and 480 x 640, so they do not scale with the screen.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const host::DeviceModel* model = FindDeviceModel(c.model);
        ASSERT_NE(model, nullptr);
        host::SetDeviceModel(*model);
        ASSERT_TRUE(host::Boot());
        RECT area{};
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
        EXPECT_EQ(area.left, c.area.left);
        EXPECT_EQ(area.top, c.area.top);
        EXPECT_EQ(area.right, c.area.right);
        EXPECT_EQ(area.bottom, c.area.bottom);
        host::Shutdown();
    }
}

TEST_F(BootTest, BootingARunningDeviceStartsItAfresh) {
    ASSERT_TRUE(host::Boot());
    const auto first = ProcessIds("gwes.exe");
    ASSERT_TRUE(host::Boot());
    const auto second = ProcessIds("gwes.exe");
    EXPECT_EQ(host::BootCount(), 2);
    // An empty list would also differ from the first one, so the size has to be asserted before
    // the ids are compared.
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);
    EXPECT_TRUE(KeyReachesGwes(kVkA)); // one keyboard driver, started again
}

TEST_F(BootTest, DisplayDriverIsEnabledAndDisabledThroughItsTable) {
    InstallTestModule("BootDisplay.dll");
    WriteText(kDisplayKey, u"Display", u"BootDisplay.dll");
    ASSERT_TRUE(host::Boot());
    // A value the driver never wrote reads as nullopt and fails this comparison.
    EXPECT_EQ(ReadNumber(kBootDisplayKey, u"EngineVersion"), DWORD{0x20001});
    EXPECT_EQ(ReadNumber(kBootDisplayKey, u"TableSize"), DWORD{sizeof(DRVENABLEDATA)});
    // The first of the two modes is the one enabled.
    EXPECT_EQ(ReadText(kBootDisplayKey, u"Calls"), CallsUpToPdev() + " EnableSurface");
    EXPECT_TRUE(HwGetDisplay()->panelOn);

    host::Shutdown();
    // The record lies in the registry, so it can be read after the driver is unloaded. The order
    // is the reverse of enabling: the surface goes before the PDEV it belongs to.
    EXPECT_EQ(ReadText(kBootDisplayKey, u"Calls"),
              CallsUpToPdev() + " EnableSurface DisableSurface DisablePDEV");
    EXPECT_FALSE(Loaded(u"BootDisplay.dll"));
    EXPECT_FALSE(Loaded(u"DDI.DLL"));
}

struct Refusal {
    const char* name;
    DWORD stage; // see boot_display.cpp
    // A function and not a string, because the parameters are built before a test runs while
    // CallsUpToPdev() needs the model current in the test.
    std::function<std::string()> calls;
};

class BootRefusalTest : public BootTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(BootRefusalTest, DisplayThatDoesNotEnableLeavesGwesRunningWithoutIt) {
    InstallTestModule("BootDisplay.dll");
    WriteText(kDisplayKey, u"Display", u"BootDisplay.dll");
    // The driver looks at this value during the boot, so it must be in place before host::Boot().
    // A false result below means that the display failed, not that GWES is absent.
    WriteNumber(kBootDisplayKey, u"Refuse", GetParam().stage);
    EXPECT_FALSE(host::Boot());
    EXPECT_EQ(ReadText(kBootDisplayKey, u"Calls"), GetParam().calls());
    // What was enabled is disabled again and the driver is freed; GWES runs on without a
    // display, with its input drivers.
    EXPECT_FALSE(HwGetDisplay()->panelOn);
    EXPECT_FALSE(Loaded(u"BootDisplay.dll"));
    EXPECT_EQ(ProcessIds("gwes.exe").size(), 1u);
    EXPECT_TRUE(KeyReachesGwes(kVkA));
}

// The expected calls show how far each boot gets. A refusal at stage 2 answers the size query, so
// no call with a buffer follows; at stage 3 no PDEV exists, so nothing is disabled. Stage 4 alone
// has a surface and a PDEV to take down. The last lambda supplies the test name suffixes, which
// GoogleTest requires to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Stages, BootRefusalTest,
    ::testing::Values(
        Refusal{"EnableDriver", 1, [] { return std::string("EnableDriver"); }},
        Refusal{"NoModes", 2, [] { return std::string("EnableDriver GetModes:0:null"); }},
        Refusal{"Pdev", 3, [] { return CallsUpToPdev(); }},
        Refusal{"SurfaceNotOfTheEngine", 4,
                [] { return CallsUpToPdev() + " EnableSurface DisableSurface DisablePDEV"; }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(BootTest, MissingDisplayDriverLeavesGwesRunningWithoutIt) {
    // No such file is installed, so here the driver fails to load, before any of its entries could
    // refuse.
    WriteText(kDisplayKey, u"Display", u"Missing.dll");
    EXPECT_FALSE(host::Boot());
    EXPECT_EQ(ProcessIds("gwes.exe").size(), 1u);
    EXPECT_TRUE(KeyReachesGwes(kVkA));
}

// A shortcut file as the shell writes it: the target's byte count, "#", the target.
std::string Shortcut(const std::string& target) {
    // For example, "ResetProgram.exe go" has 19 bytes and becomes "19#ResetProgram.exe go".
    return std::to_string(target.size()) + "#" + target;
}

TEST_F(BootTest, StartUpFolderStartsEachShortcutsProgramInNameOrder) {
    InstallTestModule("ResetProgram.exe");
    const fs::path folder = host::ImageFolder() / "root" / "Windows" / "StartUp";
    // Written in another order than their names'; names compare without regard to case.
    const std::pair<const char*, std::string> files[] = {
        {"zz.lnk", "not a shortcut"},
        {"note.txt", Shortcut("ResetProgram.exe ignored")},
        {"e5.lnk", "99#ResetProgram.exe fifth\r\n"}, // a count past the end: what the file holds
        {"d4.lnk", Shortcut("\\Windows\\Missing.exe x")},
        {"c3.lnk", Shortcut("ResetProgram.exe third") + "TRAILING"},
        {"B2.lnk", Shortcut("ResetProgram.exe second")},
        {"a1.lnk", Shortcut("\"\\Windows\\ResetProgram.exe\" -Startup")},
    };
    // Binary mode keeps the bytes as given, which matters for the counts and for the "\\r\\n" at
    // the end of e5.lnk.
    for (const auto& [name, content] : files)
        std::ofstream(folder / name, std::ios::binary) << content;

    // Launches may already hold entries, so only those added by this boot are compared. They are
    // read without waiting: the start-up programs have been launched by the time Boot returns.
    const size_t before = host::Launches().size();
    ASSERT_TRUE(host::Boot());
    const auto launches = host::Launches();
    // Four of the seven files start a program. note.txt has the wrong extension, zz.lnk has no
    // count, and d4.lnk names a missing program without stopping e5.lnk after it. "TRAILING" lies
    // past the count of c3.lnk and is cut off, and the line end of e5.lnk is dropped. B2 comes
    // second only when case is ignored; by character code "B" would sort before "a".
    const std::u16string expected[] = {u"-Startup", u"second", u"third", u"fifth"};
    ASSERT_EQ(launches.size(), before + std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(launches[before + i].program, u"\\Windows\\ResetProgram.exe");
        EXPECT_EQ(host::ToUtf8(launches[before + i].commandLine), host::ToUtf8(expected[i])) << i;
    }
}

TEST_F(BootTest, ProgramAskingForAResetEndsAndTheDeviceBootsAgainWithTheRegistryKept) {
    ASSERT_TRUE(host::Boot());
    const auto firstGwes = ProcessIds("gwes.exe");
    WriteNumber(u"Software\\Tests", u"Kept", 42);

    EXPECT_EQ(RunResetProgram(), 0u); // ended by the reset, not by its own return
    // The program's end does not mean that the new boot is complete, so the checks below wait for
    // it first.
    ASSERT_TRUE(host::WaitBooted(60000));
    EXPECT_EQ(host::BootCount(), 2);
    // "Asked" is there although its writer was ended, so the program stored it before its request
    // and the registry kept it through the reset.
    EXPECT_EQ(ReadNumber(kResetProgramKey, u"Asked"), DWORD{1});
    EXPECT_EQ(ReadNumber(kResetProgramKey, u"Returned"), std::nullopt); // nothing after it ran
    EXPECT_EQ(ReadNumber(u"Software\\Tests", u"Kept"), DWORD{42});
    const auto secondGwes = ProcessIds("gwes.exe");
    ASSERT_EQ(secondGwes.size(), 1u);
    EXPECT_NE(secondGwes, firstGwes);
    EXPECT_TRUE(HwGetDisplay()->panelOn);
    EXPECT_TRUE(KeyReachesGwes(kVkA));
}

TEST_F(BootTest, ResetAskedForByTheHostReturnsOnceTheNewBootHasFinished) {
    InstallTestModule("ResetProgram.exe");
    std::ofstream(host::ImageFolder() / "root" / "Windows" / "StartUp" / "go.lnk", std::ios::binary)
        << Shortcut("ResetProgram.exe go");
    // The shortcut's program serves as a counter: one more launch for each time the start-up
    // folder is run.
    const size_t before = host::Launches().size();
    ASSERT_TRUE(host::Boot());
    ASSERT_EQ(host::Launches().size(), before + 1);

    // Unlike a program on the device, which is ended by its own request, this caller survives the
    // reset and gets TRUE back, so no WaitBooted is needed.
    EXPECT_TRUE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));
    // Already done when the request returns: the start-up folder has run again.
    EXPECT_EQ(host::BootCount(), 2);
    EXPECT_EQ(host::Launches().size(), before + 2);
    EXPECT_EQ(ProcessIds("gwes.exe").size(), 1u);
}

TEST_F(BootTest, ModelThatRefusesResetsLetsTheRequestFail) {
    host::DeviceModel model;
    model.refusesReset = true;
    host::SetDeviceModel(model);
    ASSERT_TRUE(host::Boot());
    const auto gwesIds = ProcessIds("gwes.exe");

    // 7 is the program's own exit code, in contrast to the 0 of a program ended by a reset.
    EXPECT_EQ(RunResetProgram(), 7u); // the program ran on after its request
    EXPECT_EQ(ReadNumber(kResetProgramKey, u"Returned"), DWORD{FALSE});
    EXPECT_FALSE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(host::BootCount(), 1);
    // Equal ids show that GWES was not restarted, which the unchanged boot count alone would not
    // prove.
    EXPECT_EQ(ProcessIds("gwes.exe"), gwesIds);
}

TEST_F(BootTest, ClosingTheImageShutsTheDeviceDownAndLeavesNothingToReset) {
    ASSERT_TRUE(host::Boot());
    // The device is still running here; closing the image has to take the drivers down without a
    // host::Shutdown() before it.
    host::CloseImage();
    EXPECT_FALSE(Loaded(u"DDI.DLL"));
    EXPECT_FALSE(Loaded(u"TOUCH.DLL"));
    EXPECT_FALSE(HwGetDisplay()->panelOn);
    ASSERT_TRUE(host::OpenImage(imageFolder()));
    EXPECT_EQ(host::BootCount(), 0); // the count belongs to the image opened last
    // The image is open again but was not booted, so the request has no running device to reset:
    // it fails and must not start one, as the two checks after it confirm.
    EXPECT_FALSE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_TRUE(host::WaitNoProcesses(0));
    EXPECT_EQ(host::BootCount(), 0);
}

TEST_F(BootTest, ResetAskedForDuringTheBootBootsAgain) {
    // The display driver does what a filter's safety path does: it names the device's own
    // driver and asks for a reset from inside DrvEnableDriver.
    InstallTestModule("BootDisplay.dll");
    WriteText(kDisplayKey, u"Display", u"BootDisplay.dll");
    // With this value the driver changes the Display entry and asks for the reset while the first
    // boot is still under way. That boot counts too, hence 2 below, and Boot() reports the outcome
    // of the second one, which uses DDI.DLL.
    WriteNumber(kBootDisplayKey, u"Refuse", 5);
    EXPECT_TRUE(host::Boot());
    EXPECT_EQ(host::BootCount(), 2);
    EXPECT_EQ(ReadText(kDisplayKey, u"Display"), "DDI.DLL");
    EXPECT_EQ(ReadText(kBootDisplayKey, u"Calls"), "EnableDriver"); // unwound at the request
    EXPECT_FALSE(Loaded(u"BootDisplay.dll"));
    EXPECT_TRUE(Loaded(u"DDI.DLL"));
    EXPECT_TRUE(HwGetDisplay()->panelOn);
    EXPECT_EQ(ProcessIds("gwes.exe").size(), 1u);
}

TEST_F(BootTest, StoredTouchCalibrationIsAppliedAtBoot) {
    // The platform's five alignment points on the 240 x 320 screen, and the digitiser's
    // readings over them.
    const POINT points[] = {{120, 160}, {30, 40}, {30, 280}, {210, 280}, {210, 40}};
    std::u16string data;
    for (const POINT& p : points) {
        const POINT raw = host::RawPointOfPanelPixel(p.x, p.y);
        // Each reading is appended as "x,y " in the order of the points above; the order matters
        // because the string holds only readings and not the screen points they belong to.
        data += host::FromUtf8(std::to_string(raw.x) + "," + std::to_string(raw.y) + " ");
    }
    WriteText(kTouchKey, u"CalibrationData", data);
    ASSERT_TRUE(host::Boot());

    // Only (120, 160) is also an alignment point. The corners and the other taps check that the
    // mapping holds between and beyond the points it was computed from.
    const POINT taps[] = {{0, 0}, {239, 319}, {17, 301}, {120, 160}, {200, 5}};
    for (const POINT& tap : taps) {
        const size_t before = gwes::PenLog().size();
        const POINT raw = host::RawPointOfPanelPixel(tap.x, tap.y);
        host::InjectTouch(raw.x, raw.y, true);
        // Press and release can follow each other directly here, because the wait is for the log's
        // length and the press stays readable at index `before`.
        host::InjectTouch(raw.x, raw.y, false);
        ASSERT_TRUE(Eventually([&] { return gwes::PenLog().size() >= before + 2; }));
        const gwes::PenRecord down = gwes::PenLog()[before];
        EXPECT_EQ(down.flags,
                  TouchSampleValidFlag | TouchSampleDownFlag | TouchSampleIsCalibratedFlag);
        // Calibrated coordinates count quarter pixels: a tap at x = 239 should give 956, and 955
        // to 957 is accepted to allow for rounding.
        EXPECT_NEAR(down.x, 4 * tap.x, 1) << tap.x << "," << tap.y;
        EXPECT_NEAR(down.y, 4 * tap.y, 1) << tap.x << "," << tap.y;
    }
}

TEST_F(BootTest, KeyboardDriverWithOnlyTheExtendedEntryIsStartedThroughIt) {
    InstallTestModule("KeybdEx.dll");
    WriteText(kKeyboardKey, u"DriverName", u"KeybdEx.dll");
    ASSERT_TRUE(host::Boot());
    EXPECT_TRUE(Loaded(u"KeybdEx.dll"));
    // The registry entry replaces the default driver; were both loaded, the keys could have come
    // through the wrong one.
    EXPECT_FALSE(Loaded(u"keybddr.dll"));
    ASSERT_TRUE(KeyReachesGwes(kVkA));
    const auto keys = gwes::KeyLog();
    EXPECT_EQ(keys[0].keyCode, kVkA);
    EXPECT_EQ(keys[0].flags, KeyStateDownFlag);
    EXPECT_EQ(keys[1].flags, KeyStatePrevDownFlag);
    // The log shows the events, while this checks the key state kept beside it: the release has to
    // clear it.
    EXPECT_FALSE(gwes::KeyIsDown(kVkA));
}

} // namespace
