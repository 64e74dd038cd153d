#include "info_json.h"

#include <cstdio>

namespace {

bool isDecimal(const std::string& text) {
    std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    if (start == text.size() || text.size() - start > 19)
        return false;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // A leading zero would not be valid JSON.
    return text[start] != '0' || text.size() == start + 1;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

} // namespace

std::string attributesAsJson(const Attributes& attributes) {
    if (attributes.empty())
        return "{}\n";
    std::string out = "{\n";
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const auto& [key, value] = attributes[i];
        out += "  " + quoted(key) + ": " + (isDecimal(value) ? value : quoted(value));
        out += i + 1 < attributes.size() ? ",\n" : "\n";
    }
    return out + "}\n";
}
