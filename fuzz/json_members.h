#pragma once
// The members of a JSON text that is one object, read here on their own (RFC 8259; a UTF-8 byte
// order mark before the text is passed over), so that a harness can judge the envelope's reader
// against them: each member's name, decoded, and its value as text (a text value decoded as
// well). Nesting is followed with a stack of its own, so any depth reads in constant stack.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "property.h"

struct JsonMember {
    std::string name;
    std::string value_text;              // the value's JSON text, white space around it left out
    std::optional<std::string> decoded;  // a text value's characters as UTF-8
};

class JsonMemberReader {
  public:
    explicit JsonMemberReader(std::string_view text) : _text(text) {}

    std::optional<std::vector<JsonMember>> members() {
        if (_text.substr(0, 3) == "\xEF\xBB\xBF")
            _at = 3;
        std::vector<JsonMember> members;
        skip_white_space();
        if (!take('{'))
            return std::nullopt;
        skip_white_space();
        if (!take('}')) {
            do {
                JsonMember member;
                skip_white_space();
                if (!string(&member.name))
                    return std::nullopt;
                skip_white_space();
                if (!take(':'))
                    return std::nullopt;
                skip_white_space();
                const size_t start = _at;
                std::string decoded;
                if (peek() == '"') {
                    if (!string(&decoded))
                        return std::nullopt;
                    member.decoded = decoded;
                } else if (!value()) {
                    return std::nullopt;
                }
                member.value_text = std::string(_text.substr(start, _at - start));
                members.push_back(std::move(member));
                skip_white_space();
            } while (take(','));
            if (!take('}'))
                return std::nullopt;
        }
        skip_white_space();
        if (_at != _text.size())
            return std::nullopt;
        return members;
    }

  private:
    char peek() const { return _at < _text.size() ? _text[_at] : '\0'; }
    bool take(char c) {
        if (_at >= _text.size() || _text[_at] != c)
            return false;
        ++_at;
        return true;
    }
    void skip_white_space() {
        while (_at < _text.size() && (_text[_at] == ' ' || _text[_at] == '\t' ||
                                      _text[_at] == '\n' || _text[_at] == '\r'))
            ++_at;
    }
    bool digits() {
        const size_t start = _at;
        while (_at < _text.size() && _text[_at] >= '0' && _text[_at] <= '9')
            ++_at;
        return _at > start;
    }
    bool number() {
        take('-');
        if (!take('0') && !(peek() >= '1' && peek() <= '9' && digits()))
            return false;
        if (take('.') && !digits())
            return false;
        if (take('e') || take('E')) {
            if (!take('+'))
                take('-');
            return digits();
        }
        return true;
    }
    bool literal(std::string_view word) {
        if (_text.substr(_at, word.size()) != word)
            return false;
        _at += word.size();
        return true;
    }
    std::optional<unsigned> hex4() {
        if (_at + 4 > _text.size())
            return std::nullopt;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = _text[_at++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return value;
    }
    static void append_utf8(std::string& out, char32_t code) {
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
    // A string, decoded into `out`: escapes as JSON has them (a surrogate only in a pair), no
    // control character, well-formed UTF-8 elsewhere.
    bool string(std::string* out) {
        if (!take('"'))
            return false;
        std::string decoded;
        for (;;) {
            if (_at >= _text.size())
                return false;
            const char c = _text[_at++];
            if (c == '"')
                break;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                decoded += c;
                continue;
            }
            const char escape = _at < _text.size() ? _text[_at++] : '\0';
            constexpr std::string_view simple = "\"\\/bfnrt", meaning = "\"\\/\b\f\n\r\t";
            if (const size_t found = simple.find(escape);
                escape != '\0' && found != std::string_view::npos) {
                decoded += meaning[found];
                continue;
            }
            if (escape != 'u')
                return false;
            const auto unit = hex4();
            if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF))
                return false;
            char32_t code = *unit;
            if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                if (!take('\\') || !take('u'))
                    return false;
                const auto low = hex4();
                if (!low || *low < 0xDC00 || *low > 0xDFFF)
                    return false;
                code = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
            }
            append_utf8(decoded, code);
        }
        // Escapes give whole characters, so a broken sequence can only be the text's own bytes.
        if (!is_valid_utf8(decoded))
            return false;
        if (out != nullptr)
            *out = std::move(decoded);
        return true;
    }
    // One value of any kind; arrays and objects are followed on `open`, not by recursion.
    bool value() {
        std::vector<char> open;
        for (;;) {
            skip_white_space();
            bool closed = false;
            if (take('{')) {
                skip_white_space();
                if (take('}')) {
                    closed = true;
                } else {
                    open.push_back('}');
                    if (!member_name())
                        return false;
                    continue;
                }
            } else if (take('[')) {
                skip_white_space();
                if (take(']')) {
                    closed = true;
                } else {
                    open.push_back(']');
                    continue;
                }
            }
            if (!closed && !(peek() == '"'   ? string(nullptr)
                             : peek() == 't' ? literal("true")
                             : peek() == 'f' ? literal("false")
                             : peek() == 'n' ? literal("null")
                                             : number()))
                return false;
            // After a value: the next one of its container, or the containers that end here.
            for (;;) {
                if (open.empty())
                    return true;
                skip_white_space();
                if (take(',')) {
                    if (open.back() == '}' && !member_name())
                        return false;
                    break;
                }
                if (!take(open.back()))
                    return false;
                open.pop_back();
            }
        }
    }
    bool member_name() {
        skip_white_space();
        if (!string(nullptr))
            return false;
        skip_white_space();
        return take(':');
    }

    std::string_view _text;
    size_t _at = 0;
};
