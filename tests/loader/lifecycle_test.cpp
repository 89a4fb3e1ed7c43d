// An image's life in the process: attach and detach, a refused attach, a
// reload from the file, page protections, the floating-point setting its
// calls run under, crash reports, and the module library choosing the loader.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "simhost/module_library.h"
#include "simhost/pe/fp_state.h"
#include "tests/loader/loader_fixture.h"

namespace loadertest {
namespace {

using simhost::pe::PeImage;
using simhost::pe::PeLoadOptions;

// The hook is a bare function pointer with no context argument, so its results go into globals.
// Tests that count detaches reset g_detachCalls first.
int g_detachCalls = 0;
int g_callsSeenAtDetach = 0;

// Called by the image's entry point on detach, on its 4-byte aligned stack.
__attribute__((force_align_arg_pointer)) void onDetach(int calls)
{
    ++g_detachCalls;
    g_callsSeenAtDetach = calls;
}

using SetHookFn = void (*)(void (*)(int));

// The probe records each call before it runs the hook, so the count passed in already includes the
// entry point's own detach. A TLS detach callback made ahead of the entry point would raise it to
// 4.
TEST(ImageLifecycle, UnloadCallsTheEntryPointWithProcessDetach)
{
    g_detachCalls = 0;
    PeImage image;
    std::string error;
    ASSERT_TRUE(image.load(testDll("loader_probe"), PeLoadOptions{}, &error)) << error;
    exported<SetHookFn>(image, "set_detach_hook")(onDetach);
    image.unload();
    EXPECT_EQ(g_detachCalls, 1);
    EXPECT_EQ(g_callsSeenAtDetach, 3) << "TLS attach, entry attach, entry detach";
    EXPECT_TRUE(PeImage::loadedImages().empty());
}

// The second load runs on an image that is still loaded, so it has to detach the old mapping
// itself. The hook pointer lives in the probe's own data and is null again in the fresh mapping,
// which is why the final unload leaves the count at 1.
TEST(ImageLifecycle, ReloadMapsTheImageAfresh)
{
    g_detachCalls = 0;
    PeImage image;
    std::string error;
    ASSERT_TRUE(image.load(testDll("loader_probe"), PeLoadOptions{}, &error)) << error;
    exported<SetHookFn>(image, "set_detach_hook")(onDetach);
    ASSERT_TRUE(image.load(testDll("loader_probe"), PeLoadOptions{}, &error)) << error;
    EXPECT_EQ(g_detachCalls, 1) << "the first mapping was detached";
    EXPECT_EQ(exported<int (*)()>(image, "call_count")(), 2) << "the image's data starts from the file again";
    image.unload();
    EXPECT_EQ(g_detachCalls, 1) << "the hook set in the first mapping survived the reload";
}

// The refusal comes from code that already runs inside the mapped image, so the failed load has to
// take back what it set up, the entry in the process-wide list included.
TEST(ImageLifecycle, EntryPointRefusingTheAttachFailsTheLoad)
{
    PeImage image;
    std::string error;
    EXPECT_FALSE(image.load(testDll("loader_refuses"), PeLoadOptions{}, &error));
    EXPECT_NE(error.find("refused to attach"), std::string::npos) << error;
    EXPECT_FALSE(image.loaded());
    EXPECT_TRUE(PeImage::loadedImages().empty());
}

TEST(ImageLifecycle, CallsRunUnderWindowsPrecisionAndTheHostsWordComesBack)
{
    // Read before the load and compared after the inner block has destroyed the image, so load,
    // exported call and teardown together must leave the word as it was.
    const uint16_t before = simhost::pe::x87ControlWord();
    {
        PeImage image;
        std::string error;
        ASSERT_TRUE(image.load(testDll("loader_probe"), PeLoadOptions{}, &error)) << error;
        // 0x027F means 53-bit precision, rounding to nearest and all x87 exceptions masked.
        EXPECT_EQ(exported<unsigned (*)()>(image, "control_word")(), 0x027Fu);
    }
    EXPECT_EQ(simhost::pe::x87ControlWord(), before);
}

TEST(ImageLifecycleDeathTest, CodePagesAreNotWritable)
{
    PeImage image;
    std::string error;
    ASSERT_TRUE(image.load(testDll("loader_probe"), PeLoadOptions{}, &error)) << error;
    // volatile keeps the compiler from dropping a store whose result is never read. The store runs
    // in the death test's child process, so the fault does not end the test run.
    auto* code = static_cast<volatile uint8_t*>(image.exportAddress("call_count"));
    EXPECT_EXIT(*code = 0xC3, testing::KilledBySignal(SIGSEGV), "");
}

TEST(ImageLifecycleDeathTest, CrashInsideTheImageReportsItsRva)
{
    PeImage image;
    std::string error;
    ASSERT_TRUE(image.load(testDll("loader_probe"), PeLoadOptions{}, &error)) << error;
    char rva[16];
    // The xorl at the start of crash_here takes 2 bytes, so the load that faults stands at its RVA
    // + 2. An RVA counts from the image base, so the expected text holds wherever the image is
    // mapped.
    std::snprintf(rva, sizeof rva, "0x%08x", exportRva(image, "crash_here") + 2);  // the faulting load
    auto crash = exported<int (*)()>(image, "crash_here");
    EXPECT_EXIT(crash(), testing::KilledBySignal(SIGSEGV),
                std::string("inside .*loader_probe.dll at RVA ") + rva);
}

TEST(ModuleLibraryImages, WindowsDllGoesThroughTheLoaderAwayFromItsPreferredBase)
{
    const uint32_t preferredBase = optionalHeader(readFile(shippedDll())).imageBase;
    // The library is local to the loop body, so the first image is gone before the second asks for
    // the preferred base. The comparison below checks both ways: false must land elsewhere, true
    // exactly there.
    for (bool keepPreferred : {false, true}) {
        simhost::ModuleLibrary library;
        library.windowsOptions.preferredBase = keepPreferred;
        std::string error;
        ASSERT_TRUE(library.load(shippedDll(), &error)) << error;
        ASSERT_TRUE(library.isWindowsImage());
        const auto base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(library.windowsImage()->base()));
        EXPECT_EQ(base == preferredBase, keepPreferred);
        EXPECT_STREQ(library.server()->name, "KR_Tavro_Mek");
        // The descriptor must be an address within the loaded module, not a copy held by the host.
        EXPECT_TRUE(library.contains(library.descriptor()));
    }
}

TEST(ModuleLibraryImages, MissingImportsFailTheModuleLoadByName)
{
    simhost::ModuleLibrary library;
    std::string error;
    EXPECT_FALSE(library.load(testDll("loader_missing_imports"), &error));
    // The names are matched as one string, so their order and the separators count here too,
    // unlike in the image check, which looks for each name separately.
    EXPECT_NE(error.find("KERNEL32.dll!Beep, msvcrt.dll!qsort, USER32.dll!MessageBeep"), std::string::npos) << error;
    EXPECT_FALSE(library.loaded());
}

// Guards the other branch of the loader choice: a native module must load without being taken for
// a Windows image, and contains must work for it as well.
TEST(ModuleLibraryImages, SharedObjectsStillLoadThroughTheSystemLoader)
{
    simhost::ModuleLibrary library;
    std::string error;
    ASSERT_TRUE(library.load(TAVRO_MODULE_PATH, &error)) << error;
    EXPECT_FALSE(library.isWindowsImage());
    EXPECT_TRUE(library.contains(library.descriptor()));
}

}  // namespace
}  // namespace loadertest
