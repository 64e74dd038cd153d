/*
 * Runs a child program to its end and returns its exit code with both output streams as raw bytes.
 * The arguments become one quoted command line and the extra variables are appended to a copy of
 * this process's environment. The child writes into two pipes, which are read until they close
 * before its exit code is asked for. The other helpers prepare the texts and folders such a run
 * needs.
 */
#include "child_process.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace windows_test {

namespace {

// The quoting CommandLineToArgvW undoes: backslashes double only before a quote.
std::wstring quoted(const std::wstring& argument) {
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the pending backslashes double and one more escapes the quote: a\"b has
        // one pending, so three are written and then the quote. Before other characters they stay
        // as they are.
        result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    result.append(backslashes * 2, L'\\');
    return result + L"\"";
}

// Reads until ReadFile fails, which happens once every write handle of the pipe is closed.
std::string drain(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

std::wstring environmentBlock(const std::vector<std::wstring>& extra) {
    std::wstring block;
    wchar_t* current = GetEnvironmentStringsW();
    // The block is a run of null-terminated entries ended by an empty one, where this walk stops.
    for (const wchar_t* entry = current; *entry; entry += wcslen(entry) + 1)
        block.append(entry).push_back(L'\0');
    FreeEnvironmentStringsW(current);
    for (const std::wstring& entry : extra)
        block.append(entry).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

} // namespace

ChildRun runChild(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                  const std::filesystem::path& workingFolder, const std::vector<std::wstring>& environment) {
    std::wstring commandLine = quoted(program.wstring());
    for (const std::wstring& argument : arguments)
        commandLine += L" " + quoted(argument);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    // All four handles were created inheritable; the read ends must stay in this process alone.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    std::wstring block = environmentBlock(environment);
    const BOOL started = CreateProcessW(
        program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
        workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &process);
    // This process must drop its own write ends, or the pipes would never close and drain would
    // wait forever.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!started) {
        CloseHandle(outRead);
        CloseHandle(errRead);
        throw std::runtime_error("CreateProcessW failed for " + program.string());
    }
    ChildRun run;
    // Both pipes are read at once, so a child filling one of them never waits on the other.
    std::thread errors([&] { run.err = drain(errRead); });
    run.out = drain(outRead);
    errors.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exitCode = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(outRead);
    CloseHandle(errRead);
    return run;
}

std::string withUnixLineEnds(std::string text) {
    std::string result;
    // Only a '\r' directly before '\n' is dropped, so "a\r\r\n" becomes "a\r\n".
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            result += text[i];
    return result;
}

std::wstring widen(const std::string& utf8) {
    // The first call only measures; with an explicit length no terminator is counted.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), result.data(), size);
    return result;
}

TemporaryFolder::TemporaryFolder() {
    // The process id separates test programs running at once, the counter the folders within one.
    static std::atomic<unsigned> counter{0};
    _path = std::filesystem::temp_directory_path() /
            (L"kellora-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++));
    std::filesystem::create_directories(_path);
}

TemporaryFolder::~TemporaryFolder() {
    // With an error code remove_all reports failure without throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

} // namespace windows_test
