// The module loader: the search order over the program's folder and \Windows without regard to
// case, exports by exact (and decorated) name, attach and detach, reference counts and real
// unloading, and the platform library as "coredll.dll".
#include <dlfcn.h>

#include "process_test_support.h"

namespace {

using process_tests::ModuleImageTest;
using process_tests::ModulePath;

// An export as a pointer to the function it is (through the generic function pointer type).
template <class F>
F Export(HMODULE module, const char16_t* name) {
    // Calling the result is valid only when F matches the real signature of the export. A missing
    // export comes back as a null F, so tests that call the result in the same expression depend
    // on the name being present.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddressW(module, name)));
}

using IntCall = int (*)();

// The -1 defaults tell "never reported" apart from a real count of 0.
struct DetachRecord {
    int calls = 0;
    int counter = -1;
    int attaches = -1;
};
DetachRecord gDetached;

// Handed to the counter library through SetDetachSink. It gets no context pointer, so what the
// library reports at detach has to land in the global record.
void RecordDetach(int counter, int attaches) {
    ++gDetached.calls;
    gDetached.counter = counter;
    gDetached.attaches = attaches;
}

class Modules : public ModuleImageTest {
  protected:
    void SetUp() override {
        ModuleImageTest::SetUp();
        // The record is a global that outlives each fixture, so without this reset the exact call
        // counts would depend on which tests ran before.
        gDetached = {};
    }
};

TEST_F(Modules, HostSearchesWindowsWithoutRegardToCase) {
    // The expected path has the spelling of the file in the image, not that of the request:
    // "testcounter.DLL" is reported as \Windows\TESTCOUNTER.DLL. Forward slashes and ".." are
    // resolved as well.
    const struct {
        const char16_t* name;
        std::u16string path;
    } cases[] = {
        {u"TestCounter.dll", u"\\Windows\\TESTCOUNTER.DLL"},
        {u"testcounter.DLL", u"\\Windows\\TESTCOUNTER.DLL"},
        {u"\\PROGRAM FILES\\test\\TESTCOUNTER.dll", u"\\Program Files\\Test\\testcounter.dll"},
        {u"/Program Files/Test/../Test/testcounter.dll", u"\\Program Files\\Test\\testcounter.dll"},
        {u"peghelp.EXE", u"\\Windows\\PEGHELP.exe"}, // from the ROM
    };
    // Each module is freed before the next row, so the two copies of the library are never loaded
    // together here and a row can't be answered by a module left over from an earlier one.
    for (const auto& c : cases) {
        HMODULE module = LoadLibraryW(c.name);
        ASSERT_NE(module, nullptr) << host::ToUtf8(c.name);
        EXPECT_EQ(ModulePath(module), c.path);
        EXPECT_EQ(GetModuleHandleW(c.path.c_str()), module);
        EXPECT_TRUE(FreeLibrary(module));
    }
    // A path with a folder is taken as given: neither the wrong folder nor the relative
    // "Test\testcounter.dll" falls back to a copy found elsewhere.
    for (const char16_t* missing :
         {u"NoSuch.dll", u"\\Program Files\\TESTCOUNTER.DLL", u"Test\\testcounter.dll", u""}) {
        EXPECT_EQ(LoadLibraryW(missing), nullptr);
        // The first character of the empty name is the terminator, 0, which selects the invalid
        // parameter error; the three other names expect "module not found".
        EXPECT_EQ(GetLastError(),
                  static_cast<DWORD>(*missing ? ERROR_MOD_NOT_FOUND : ERROR_INVALID_PARAMETER));
    }
}

TEST_F(Modules, ProgramFindsTheCopyInItsOwnFolderFirst) {
    // Both programs ask for the same bare name. Tester.exe gets the copy beside it in \Program
    // Files\Test, while TestProgram.exe, itself in \Windows, gets the one there; the other copy
    // must stay unloaded.
    const struct {
        const char16_t* program;
        std::u16string loaded;
        std::u16string other;
    } cases[] = {
        {u"\\Program Files\\Test\\Tester.exe", u"\\Program Files\\Test\\testcounter.dll",
         u"\\Windows\\TESTCOUNTER.DLL"},
        {u"TestProgram.exe", u"\\Windows\\TESTCOUNTER.DLL",
         u"\\Program Files\\Test\\testcounter.dll"},
    };
    for (const auto& c : cases) {
        PROCESS_INFORMATION info = Start(c.program, u"load TESTCOUNTER.dll");
        // Start returns as soon as WinMain has begun, which may be before the library is loaded.
        // Only an idle thread shows that the load command has been carried out.
        ASSERT_TRUE(host::WaitThreadIdle(info.dwThreadId, 10000));
        EXPECT_NE(GetModuleHandleW(c.loaded.c_str()), nullptr) << host::ToUtf8(c.loaded);
        EXPECT_EQ(GetModuleHandleW(c.other.c_str()), nullptr) << host::ToUtf8(c.other);
        // The host holds no reference of the program's.
        EXPECT_FALSE(FreeLibrary(GetModuleHandleW(c.loaded.c_str())));
        // The wParam of WM_QUIT, here 0, is the exit code checked next.
        ASSERT_TRUE(PostThreadMessageW(info.dwThreadId, WM_QUIT, 0, 0));
        EXPECT_EQ(Finish(info), 0u);
        // The program's reference went with it.
        EXPECT_EQ(GetModuleHandleW(c.loaded.c_str()), nullptr);
    }
}

// Both files are copies of one library, so a loader that told modules apart by content or by bare
// name would hand out one handle and one shared counter. Here the first copy counts 1, 2 and the
// second starts again at 1.
TEST_F(Modules, TwoCopiesAreTwoModulesWithTheirOwnState) {
    HMODULE windows = LoadLibraryW(u"TestCounter.dll");
    HMODULE other = LoadLibraryW(u"\\Program Files\\Test\\testcounter.dll");
    ASSERT_NE(windows, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(windows, other);
    EXPECT_EQ(Export<IntCall>(windows, u"Bump")(), 1);
    EXPECT_EQ(Export<IntCall>(windows, u"Bump")(), 2);
    EXPECT_EQ(Export<IntCall>(other, u"Bump")(), 1);
    // The bare name fits both loaded modules when case is ignored.
    EXPECT_EQ(GetModuleHandleW(u"testcounter.dll"), windows); // the first one loaded
    FreeLibrary(other);
    FreeLibrary(windows);
}

TEST_F(Modules, ExportsAreFoundByTheirExactNameOnly) {
    HMODULE module = LoadLibraryW(u"TestCounter.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddressW(module, u"Bump"), nullptr);
    using TwiceCall = int (*)(int);
    // This is the C++ decorated form of int Twice(int). The plain name "Twice" is among the
    // refused ones below, so the loader doesn't undecorate.
    auto twice = Export<TwiceCall>(module, u"?Twice@@YAHH@Z");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice(21), 42);
    // Besides wrong case and a partial name, the list has functions that live in other libraries.
    // A plain dlsym on a module handle also searches its dependencies, so malloc could be found
    // that way, yet it must not count as an export of this module.
    for (const char16_t* name :
         {u"bump", u"BUMP", u"Twice", u"Bum", u"malloc", u"GetTickCount", u"WinMain", u""}) {
        EXPECT_EQ(GetProcAddressW(module, name), nullptr) << host::ToUtf8(name);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
    // An ordinal in place of a name is not supported.
    EXPECT_EQ(GetProcAddressW(module, reinterpret_cast<LPCWSTR>(uintptr_t{1})), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Modules, EntryRunsOnFirstLoadAndLastFreeAndUnloadingResetsState) {
    HMODULE module = LoadLibraryW(u"TestCounter.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(Export<IntCall>(module, u"AttachCount")(), 1);
    EXPECT_EQ(Export<IntCall>(module, u"Bump")(), 1);
    EXPECT_EQ(Export<IntCall>(module, u"Bump")(), 2);
    using SinkCall = void (*)(void (*)(int, int));
    // The sink has to be set while the module is still loaded, as it is called during the last
    // free.
    Export<SinkCall>(module, u"SetDetachSink")(RecordDetach);

    // A second load is a reference, not a new attach.
    EXPECT_EQ(LoadLibraryW(u"\\windows\\testcounter.dll"), module);
    // Still 1 although the module has now been loaded twice under two spellings of its path.
    EXPECT_EQ(Export<IntCall>(module, u"AttachCount")(), 1);
    // The count goes from 2 to 1, so the detach code must not run and the handle stays valid.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(gDetached.calls, 0);
    EXPECT_EQ(GetModuleHandleW(u"TESTCOUNTER.DLL"), module);

    // The last reference goes. The sink receives the state as it was at detach: counter 2 from the
    // two Bump calls and one attach.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(gDetached.calls, 1);
    EXPECT_EQ(gDetached.counter, 2);
    EXPECT_EQ(gDetached.attaches, 1);
    EXPECT_EQ(GetModuleHandleW(u"TESTCOUNTER.DLL"), nullptr);
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // RTLD_NOLOAD makes dlopen return a handle only if the library is already resident, so null
    // proves that the host's own loader has dropped it too. Were it still resident, its statics
    // would survive into the next load.
    const std::string host = host::HostPathOf(u"\\Windows\\TestCounter.dll").string();
    EXPECT_EQ(dlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";

    // Loaded again, the module starts with fresh statics.
    module = LoadLibraryW(u"TestCounter.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(Export<IntCall>(module, u"Bump")(), 1);
    EXPECT_EQ(Export<IntCall>(module, u"AttachCount")(), 1);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(gDetached.calls, 1); // the new instance had no sink
}

// When the entry point refuses, the caller gets no handle to free, so the loader itself has to
// undo the load, both in its own module list and in the host's loader.
TEST_F(Modules, RefusedAttachFailsTheLoadAndUnloads) {
    EXPECT_EQ(LoadLibraryW(u"TestRefuse.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(GetModuleHandleW(u"TestRefuse.dll"), nullptr);
    const std::string host = host::HostPathOf(u"\\Windows\\TestRefuse.dll").string();
    EXPECT_EQ(dlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(Modules, ThePlatformAnswersAsCoreDll) {
    // GetModuleHandleW adds no reference. The two loads below are matched by the two frees at the
    // end, after which the platform module must still be there.
    HMODULE core = GetModuleHandleW(u"COREDLL.DLL");
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(LoadLibraryW(u"coredll.dll"), core);
    EXPECT_EQ(LoadLibraryW(u"\\Windows\\CoreDll.dll"), core);
    EXPECT_EQ(ModulePath(core), u"\\Windows\\coredll.dll");
    using Generic = void (*)();
    // The export must be the very function this test is linked against, not a second copy with
    // state of its own.
    EXPECT_EQ(Export<Generic>(core, u"GetTickCount"), reinterpret_cast<Generic>(&GetTickCount));
    EXPECT_EQ(Export<Generic>(core, u"CreateProcessW"), reinterpret_cast<Generic>(&CreateProcessW));
    EXPECT_EQ(GetProcAddressW(core, u"gettickcount"), nullptr);
    EXPECT_EQ(GetProcAddressW(core, u"malloc"), nullptr); // the C library's, not the platform's
    EXPECT_TRUE(FreeLibrary(core));
    EXPECT_TRUE(FreeLibrary(core));
    EXPECT_EQ(GetModuleHandleW(u"coredll.dll"), core);
}

TEST_F(Modules, HandlesAndNamesOfModules) {
    // The host's threads run in NK.EXE.
    HMODULE program = GetModuleHandleW(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(ModulePath(nullptr), u"\\Windows\\NK.EXE");
    EXPECT_EQ(ModulePath(program), u"\\Windows\\NK.EXE");

    // A name that does not fit is cut and still terminated.
    WCHAR small[5] = {u'x', u'x', u'x', u'x', u'x'};
    // The cut result returns the buffer size, 5, not the 4 characters of "\Win" that fit before
    // the terminator.
    EXPECT_EQ(GetModuleFileNameW(program, small, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(small), u"\\Win");
    EXPECT_EQ(GetModuleFileNameW(program, small, 0), 0u);

    // A value the loader never gave out. The calls have to recognise it as unknown without reading
    // through it, since nothing is mapped there for them to use.
    auto* forged = reinterpret_cast<HMODULE>(uintptr_t{0x1234});
    EXPECT_EQ(GetProcAddressW(forged, u"Bump"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetModuleFileNameW(forged, small, 5), 0u);
    EXPECT_FALSE(FreeLibrary(forged));
    EXPECT_FALSE(DisableThreadLibraryCalls(forged));
    EXPECT_EQ(GetModuleHandleW(u"NoSuch.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    HMODULE module = LoadLibraryW(u"TestCounter.dll");
    EXPECT_TRUE(DisableThreadLibraryCalls(module));
    FreeLibrary(module);
    // A freed module's handle is no longer accepted.
    EXPECT_EQ(GetProcAddressW(module, u"Bump"), nullptr);
}

} // namespace
