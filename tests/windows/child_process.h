#pragma once
// Starts a Windows program the way Kellora does (CreateProcessW, wide command line) and collects
// what it printed.

#include <filesystem>
#include <string>
#include <vector>

namespace windows_test {

struct ChildRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs program with arguments, each quoted for CommandLineToArgvW, in workingFolder (the
// current folder when empty), with extra environment variables NAME=VALUE added.
ChildRun runChild(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                  const std::filesystem::path& workingFolder = {},
                  const std::vector<std::wstring>& environment = {});

// The text with every "\r\n" turned into "\n": what Windows console programs print, compared
// with the lines the Linux build prints.
std::string withUnixLineEnds(std::string text);

std::wstring widen(const std::string& utf8);

// A fresh folder below the temp folder; removed with its contents at the end of the scope.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

} // namespace windows_test
