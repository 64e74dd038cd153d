#include "command_line.h"

#include <windows.h>

#include <shellapi.h>

namespace kellora_host {

std::string toUtf8(const wchar_t* text) {
    if (text == nullptr)
        return {};
    // WC_ERR_INVALID_CHARS makes an unpaired surrogate fail the conversion instead of becoming
    // U+FFFD, so such an argument is told apart from one that really holds U+FFFD.
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string result(static_cast<std::size_t>(size - 1), '\0');
    const int written =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(wcslen(text)),
                            result.data(), size - 1, nullptr, nullptr);
    if (written != size - 1)
        return {};
    return result;
}

std::vector<std::string> utf8Arguments(const wchar_t* commandLine) {
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(commandLine, &count);
    if (split == nullptr)
        return {};
    std::vector<std::string> arguments;
    for (int index = 1; index < count; ++index)
        arguments.push_back(toUtf8(split[index]));
    LocalFree(split);
    return arguments;
}

std::vector<std::string> processArguments() {
    return utf8Arguments(GetCommandLineW());
}

} // namespace kellora_host
