// The device simulator built for Windows takes its arguments as 8-bit text, as libimobiledevice's
// tools do there: a destination outside the ANSI code page is lost, while the way Kellora starts
// the copy tool (the target's folder as working folder through the wide API, an ASCII name inside
// it, a wide rename afterwards) lands the file.

#include "child_process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using windows_test::runChild;
using windows_test::TemporaryFolder;
using windows_test::widen;

namespace {

class WindowsDeviceTool : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(device.path() / "media" / "DCIM" / "100APPLE");
        std::ofstream(device.path() / "devices.txt") << "00008110-000A1B2C3D4E5F60\n";
        std::ofstream(device.path() / "media" / "DCIM" / "100APPLE" / "IMG_0001.JPG", std::ios::binary)
            << "jpeg bytes";
        fs::copy_file(fs::path(KELLORA_DEVICE_SIMULATOR), tools.path() / "afcclient.exe");
        fs::create_directories(destination);
    }

    windows_test::ChildRun copy(const std::wstring& localArgument, const fs::path& workingFolder = {}) {
        return runChild(tools.path() / "afcclient.exe",
                        {L"get", L"/DCIM/100APPLE/IMG_0001.JPG", localArgument}, workingFolder,
                        {L"KELLORA_SIMULATOR_DIR=" + device.path().wstring()});
    }

    static std::string readAll(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    TemporaryFolder device, tools, local;
    const fs::path destination = local.path() / widen("\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe");
    const fs::path target = destination / widen("A\xc3\xb1o \xe5\x86\x99\xe7\x9c\x9f.JPG");
};

TEST_F(WindowsDeviceTool, ListsTheAttachedDevice) {
    fs::copy_file(tools.path() / "afcclient.exe", tools.path() / "idevice_id.exe");
    const auto run = runChild(tools.path() / "idevice_id.exe", {L"-l"}, {},
                              {L"KELLORA_SIMULATOR_DIR=" + device.path().wstring()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(windows_test::withUnixLineEnds(run.out), "00008110-000A1B2C3D4E5F60\n");
}

TEST_F(WindowsDeviceTool, FullPathOutsideTheAnsiCodePageIsLost) {
    if (GetACP() == CP_UTF8)
        GTEST_SKIP() << "this system's ANSI code page is UTF-8";
    const auto run = copy(target.wstring());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_empty(destination));
    EXPECT_NE(run.out.find("Error: Failed to open local file"), std::string::npos) << run.out << run.err;
}

TEST_F(WindowsDeviceTool, WorkingFolderAndAsciiNameLandTheFile) {
    const auto run = copy(L".kellora-get-1-0.part", destination);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    ASSERT_TRUE(MoveFileExW((destination / L".kellora-get-1-0.part").c_str(), target.c_str(), 0));
    EXPECT_EQ(readAll(target), "jpeg bytes");
    EXPECT_EQ(std::distance(fs::directory_iterator(destination), fs::directory_iterator()), 1);
}

} // namespace
