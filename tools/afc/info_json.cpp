/*
 * Writes attributes as one JSON object, indented over several lines or compact on one, in the
 * order they were given, with decimal values left unquoted and the rest as strings.
 */
#include "info_json.h"

#include "json_line.h"

namespace {

bool isDecimal(const std::string& text) {
    std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    // Refuses empty text, a lone "-" and more than 19 digits; member then quotes the value.
    if (start == text.size() || text.size() - start > 19)
        return false;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // A leading zero would not be valid JSON.
    return text[start] != '0' || text.size() == start + 1;
}

// With separator ":", a value of 42 stays a number, while 007 becomes "007" in quotes.
std::string member(const std::pair<std::string, std::string>& attribute, const char* separator) {
    const auto& [key, value] = attribute;
    return json_line::quoted(key) + separator + (isDecimal(value) ? value : json_line::quoted(value));
}

} // namespace

std::string attributesAsJson(const Attributes& attributes) {
    if (attributes.empty())
        return "{}\n";
    std::string out = "{\n";
    for (std::size_t i = 0; i < attributes.size(); ++i)
        out += "  " + member(attributes[i], ": ") + (i + 1 < attributes.size() ? ",\n" : "\n");
    return out + "}\n";
}

std::string attributesAsJsonLine(const Attributes& attributes) {
    std::string out = "{";
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (i > 0)
            out += ',';
        out += member(attributes[i], ":");
    }
    return out + "}";
}
