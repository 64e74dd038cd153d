#pragma once
// The process's command line as the application takes it: UTF-8, one string per argument.

#include <string>
#include <vector>

namespace kellora_host {

// UTF-16 text as UTF-8. Text that is not valid UTF-16 (an unpaired surrogate) and a null pointer
// both give an empty string.
std::string toUtf8(const wchar_t* text);

// The arguments of a Windows command line after the program name, split by the system's rules
// (quotes group, backslashes escape quotes) and each converted by toUtf8, in order; an argument
// that cannot be converted keeps its place as an empty string. Empty when splitting fails.
std::vector<std::string> utf8Arguments(const wchar_t* commandLine);

// utf8Arguments of this process's own command line.
std::vector<std::string> processArguments();

} // namespace kellora_host
