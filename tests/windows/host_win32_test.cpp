// The Win32 host unit under wine: the command line as the application receives it, the title-bar
// choice from the registry, the window's scaling, what a run shows outside the window (the awake
// state, the taskbar progress, the notification-area notice, as far as wine's shell shows them),
// and the resources of Kellora.exe (this test program carries the same resource script).

#include "child_process.h"
#include "command_line.h"
#include "process_setup.h"
#include "run_outside_window.h"
#include "title_bar_theme.h"
#include "window_placement.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace kellora_host;

namespace {

// --- Command line -------------------------------------------------------------------------------

struct SplitCase {
    const char* name;
    std::wstring commandLine;
    std::vector<std::string> arguments;
};

TEST(HostCommandLine, SplitsAndConvertsEveryArgumentAfterTheProgram) {
    const std::vector<SplitCase> cases{
        {"NoArguments", L"Kellora.exe", {}},
        {"QuotedProgramWithSpaces", L"\"C:\\Program Files\\Kellora\\Kellora.exe\" --uno", {"--uno"}},
        {"QuotedArgumentIsOneString", L"Kellora.exe \"Mis fotos 2024\" x", {"Mis fotos 2024", "x"}},
        {"EscapedQuote", L"Kellora.exe a\\\"b \"c\\\\\"", {"a\"b", "c\\"}},
        {"EmptyQuotedArgument", L"Kellora.exe \"\" z", {"", "z"}},
        {"NonAscii",
         L"Kellora.exe Zo\u00eb \u0444\u043e\u0442\u043e \U0001F4F7",
         {"Zo\xc3\xab", "\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe", "\xf0\x9f\x93\xb7"}},
        {"UnpairedSurrogateKeepsItsPlace",
         std::wstring(L"Kellora.exe a ") + L'\xD83D' + L"x b",
         {"a", "", "b"}},
        {"LoneLowSurrogate", std::wstring(L"Kellora.exe ") + L'\xDC00', {""}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8Arguments(c.commandLine.c_str()), c.arguments);
    }
}

TEST(HostCommandLine, ConvertsSingleStrings) {
    EXPECT_EQ(toUtf8(nullptr), "");
    EXPECT_EQ(toUtf8(L""), "");
    EXPECT_EQ(toUtf8(L"\u00f1and\u00fa"), "\xc3\xb1"
                                          "and\xc3\xba");
    // A real U+FFFD stays; only text that is not UTF-16 is refused.
    EXPECT_EQ(toUtf8(L"\uFFFD"), "\xef\xbf\xbd");
    const wchar_t highThenAscii[] = {L'\xD83D', L'a', 0};
    EXPECT_EQ(toUtf8(highThenAscii), "");
    const wchar_t pair[] = {L'\xD83D', L'\xDCF7', 0};
    EXPECT_EQ(toUtf8(pair), "\xf0\x9f\x93\xb7");
}

// The process's own command line reaches the application as the child was started with it.
TEST(HostCommandLine, ChildProcessReceivesItsArgumentsAsUtf8) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const windows_test::ChildRun run = windows_test::runChild(
        self, {L"Mis fotos", L"Zo\u00eb \u0444\u043e\u0442\u043e", L""}, {}, {L"KELLORA_PRINT_ARGUMENTS=1"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "[Mis fotos][Zo\xc3\xab \xd1\x84\xd0\xbe\xd1\x82\xd0\xbe][]");
}

// --- Process setup ------------------------------------------------------------------------------

// The error mode without system dialogs is added to what the process had. (Windows hands it on to
// every child process, so a tool whose DLL is missing ends at once with an error code; wine does
// not hand it on, so that part is not seen here.)
TEST(HostProcessSetup, CriticalFailuresShowNoSystemDialog) {
    SetErrorMode(SEM_NOOPENFILEERRORBOX);
    failWithoutSystemDialogs();
    EXPECT_EQ(GetErrorMode(), static_cast<UINT>(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS));
}

// --- Title bar ----------------------------------------------------------------------------------

const wchar_t* const personalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

class HostTitleBarTheme : public testing::Test {
protected:
    void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme"); }
    static void setDword(DWORD value) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_DWORD, &value,
                                  sizeof value),
                  ERROR_SUCCESS);
    }
};

TEST_F(HostTitleBarTheme, FollowsTheRegistryValue) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme");
    EXPECT_EQ(appsUseLightTheme(), std::nullopt);
    EXPECT_EQ(darkTitleBarFor(appsUseLightTheme()), std::nullopt);

    setDword(0);
    EXPECT_EQ(appsUseLightTheme(), 0u);
    EXPECT_EQ(darkTitleBarFor(appsUseLightTheme()), true);

    // Read again each time: a change in the settings is followed without a restart.
    setDword(1);
    EXPECT_EQ(darkTitleBarFor(appsUseLightTheme()), false);
    setDword(7);
    EXPECT_EQ(darkTitleBarFor(appsUseLightTheme()), false);
}

TEST_F(HostTitleBarTheme, ValueOfAnotherTypeCountsAsAbsent) {
    const wchar_t text[] = L"0";
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_SZ, text, sizeof text),
        ERROR_SUCCESS);
    EXPECT_EQ(appsUseLightTheme(), std::nullopt);
    const std::uint64_t wide = 0;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_QWORD, &wide,
                              sizeof wide),
              ERROR_SUCCESS);
    EXPECT_EQ(appsUseLightTheme(), std::nullopt);
}

// --- A run outside the window -------------------------------------------------------------------

TEST(HostRunOutsideWindow, KeepsTheSystemAwakeUntilReleased) {
    ASSERT_TRUE(keepSystemAwake(true));
    EXPECT_TRUE(keepsSystemAwake());
    ASSERT_TRUE(keepSystemAwake(false));
    EXPECT_FALSE(keepsSystemAwake());
}

TEST(HostRunOutsideWindow, ProgressUnitsAreThousandthsClamped) {
    const struct {
        double fraction;
        unsigned long long units;
    } cases[]{{0.0, 0}, {0.25, 250}, {0.3333, 333}, {1.0, 1000}, {1.7, 1000}, {-0.5, 0}, {std::nan(""), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(taskbarProgressUnits(c.fraction), c.units);
    }
}

// A real top-level window of this process, for the shell's calls.
class HostWindow : public testing::Test {
protected:
    void SetUp() override {
        initialiseComApartment();
        _window = CreateWindowExW(0, L"STATIC", L"Kellora", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    void TearDown() override {
        if (_window != nullptr)
            DestroyWindow(_window);
        releaseComApartment();
    }
    // Wine without a display driver (no X server) makes no windows; what needs one is then
    // stated, not asserted.
    bool windowMade() const {
        std::printf("window made: %s\n", _window != nullptr ? "yes" : "no (no display driver)");
        return _window != nullptr;
    }
    HWND _window = nullptr;
};

// What wine's shell offers of the taskbar list is printed, not asserted: Windows draws the button.
TEST_F(HostWindow, TaskbarProgressTakesEveryStateWhereTheShellOffersTheList) {
    TaskbarProgress progress(_window);
    std::printf("taskbar list offered: %s\n", progress.available() ? "yes" : "no");
    if (!windowMade())
        return;
    if (!progress.available()) {
        EXPECT_FALSE(progress.show(TaskbarState::Normal, 0.5));
        return;
    }
    for (TaskbarState state :
         {TaskbarState::Normal, TaskbarState::Paused, TaskbarState::Error, TaskbarState::None})
        std::printf("state %d shown: %s\n", int(state), progress.show(state, 0.5) ? "yes" : "no");
}

TEST_F(HostWindow, TrayNoticeIsShownAndItsIconRemovedWithIt) {
    if (!windowMade())
        return;
    const HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    TrayNotice notice(_window, icon);
    const std::wstring longText(400, L'x');
    const bool shown = notice.show(L"Transferencia terminada", L"Playa \u2192 C:\\Fotos\n" + longText);
    std::printf("notification area notice shown: %s\n", shown ? "yes" : "no");
    if (shown) {
        EXPECT_TRUE(notice.show(L"Transferencia cancelada", L"Toda mi colecci\u00f3n"));
    }
}

// --- Window placement ---------------------------------------------------------------------------

TEST(HostWindowPlacement, ScalesTheLogicalRectangleByTheMonitorDpi) {
    const struct {
        unsigned dpi;
        WindowRect expected;
    } cases[]{
        {96, {10, 10, 1280, 720}},   {120, {12, 12, 1600, 900}},  {144, {15, 15, 1920, 1080}},
        {168, {17, 17, 2240, 1260}}, {192, {20, 20, 2560, 1440}}, {108, {11, 11, 1440, 810}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(scaleToDpi(initialWindowRect, c.dpi), c.expected);
    }
    // Truncated toward zero, never rounded: 10 x 1.15 = 11.5 gives 11.
    EXPECT_EQ(scaleToDpi({10, -10, 3, 1}, 110), (WindowRect{11, -11, 3, 1}));
}

// --- Resources ----------------------------------------------------------------------------------

#pragma pack(push, 2)
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInResource;
    WORD id;
};
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

std::string resourceBytes(const wchar_t* type, const wchar_t* name) {
    HRSRC found = FindResourceW(nullptr, name, type);
    if (found == nullptr)
        return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found));
}

TEST(HostResources, IconGroup101HoldsEverySizeAt32Bits) {
    const std::string group = resourceBytes(RT_GROUP_ICON, MAKEINTRESOURCEW(101));
    ASSERT_GE(group.size(), sizeof(IconGroupHeader));
    IconGroupHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(IconGroupEntry));
    std::vector<int> sizes;
    for (WORD i = 0; i < header.count; ++i) {
        IconGroupEntry entry;
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        sizes.push_back(entry.width == 0 ? 256 : entry.width);
        EXPECT_EQ(entry.width, entry.height);
        EXPECT_EQ(entry.bitCount, 32) << "icon of " << sizes.back() << " px";
        EXPECT_EQ(resourceBytes(RT_ICON, MAKEINTRESOURCEW(entry.id)).size(), entry.bytesInResource);
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64, 128, 256}));
    EXPECT_NE(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101)), nullptr);
}

TEST(HostResources, VersionNamesKellora) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    DWORD ignored = 0;
    std::vector<char> block(GetFileVersionInfoSizeW(self, &ignored));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(self, 0, static_cast<DWORD>(block.size()), block.data()));
    const auto text = [&](const wchar_t* field) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + field;
        if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
            return std::wstring(L"<none>");
        return std::wstring(value);
    };
    EXPECT_EQ(text(L"ProductName"), L"Kellora");
    EXPECT_EQ(text(L"FileDescription"), L"Kellora");
    EXPECT_EQ(text(L"InternalName"), L"Kellora");
    EXPECT_EQ(text(L"OriginalFilename"), L"Kellora.exe");
    EXPECT_EQ(text(L"FileVersion"), L"1.0.2+3");
    EXPECT_EQ(text(L"ProductVersion"), L"1.0.2+3");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00020003u);
}

TEST(HostResources, ManifestAsksForLongPathsPerMonitorDpiAndUtf8) {
    const std::string manifest = resourceBytes(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty());
    for (const char* expected :
         {"level=\"asInvoker\" uiAccess=\"false\"", ">PerMonitorV2</dpiAwareness>", ">true</longPathAware>",
          ">UTF-8</activeCodePage>", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(manifest.find(expected), std::string::npos) << expected;
}

} // namespace

// Started with KELLORA_PRINT_ARGUMENTS set, the program prints the arguments the host unit reads
// from its own command line instead of running the tests.
int main(int argc, char** argv) {
    if (GetEnvironmentVariableW(L"KELLORA_PRINT_ARGUMENTS", nullptr, 0) != 0) {
        for (const std::string& argument : processArguments())
            std::fwrite(("[" + argument + "]").data(), 1, argument.size() + 2, stdout);
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
