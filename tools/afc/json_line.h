#pragma once
// The JSON of the session's lines, kept to the standard library so that the device simulator,
// which speaks the same session, shares it (and writes the texts of its fault rules as these
// strings): requests are flat objects of string members, answers are written member by member.
// Strings carry their bytes unchanged; only the characters JSON requires are escaped, so any byte
// of a device name survives the trip.

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace json_line {

inline std::string quoted(std::string_view text) {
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

namespace detail {

inline void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

class Reader {
public:
    explicit Reader(std::string_view text) : _text(text) {}

    void skipSpace() {
        while (_at < _text.size() && (_text[_at] == ' ' || _text[_at] == '\t' || _text[_at] == '\r'))
            ++_at;
    }
    bool take(char c) {
        skipSpace();
        if (_at < _text.size() && _text[_at] == c) {
            ++_at;
            return true;
        }
        return false;
    }
    bool atEnd() {
        skipSpace();
        return _at == _text.size();
    }

    std::optional<std::string> string() {
        if (!take('"'))
            return std::nullopt;
        std::string out;
        while (_at < _text.size()) {
            const char c = _text[_at++];
            if (c == '"')
                return out;
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (_at == _text.size())
                return std::nullopt;
            switch (_text[_at++]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                auto code = hex4();
                if (!code)
                    return std::nullopt;
                // A character beyond the first plane comes as two escapes, high half first.
                if (*code >= 0xD800 && *code < 0xDC00 && _text.substr(_at, 2) == "\\u") {
                    _at += 2;
                    const auto low = hex4();
                    if (!low || *low < 0xDC00 || *low >= 0xE000)
                        return std::nullopt;
                    *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                }
                appendUtf8(out, *code);
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

private:
    std::optional<std::uint32_t> hex4() {
        if (_at + 4 > _text.size())
            return std::nullopt;
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = _text[_at++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return code;
    }

    std::string_view _text;
    std::size_t _at = 0;
};

} // namespace detail

// One string as quoted writes it, and nothing else; none when text is anything else.
inline std::optional<std::string> unquoted(std::string_view text) {
    detail::Reader reader(text);
    std::optional<std::string> value = reader.string();
    if (!value || !reader.atEnd())
        return std::nullopt;
    return value;
}

using Request = std::map<std::string, std::string>;

// A request line: one object whose members are all strings. None when the line is anything else.
inline std::optional<Request> parseRequest(std::string_view line) {
    detail::Reader reader(line);
    Request members;
    if (!reader.take('{'))
        return std::nullopt;
    if (!reader.take('}')) {
        do {
            const auto key = reader.string();
            if (!key || !reader.take(':'))
                return std::nullopt;
            reader.skipSpace();
            const auto value = reader.string();
            if (!value)
                return std::nullopt;
            members[*key] = *value;
        } while (reader.take(','));
        if (!reader.take('}'))
            return std::nullopt;
    }
    if (!reader.atEnd())
        return std::nullopt;
    return members;
}

} // namespace json_line
