#pragma once
// The file attributes that the device answers, as a JSON object with two-space indentation:
// members in the device's order, decimal values as bare numbers, everything else as strings.

#include <string>
#include <utility>
#include <vector>

using Attributes = std::vector<std::pair<std::string, std::string>>;

// attributes: the device's flat key, value, key, value ... list, as pairs.
std::string attributesAsJson(const Attributes& attributes);
// The same members on one line, with no spaces and no line break.
std::string attributesAsJsonLine(const Attributes& attributes);
