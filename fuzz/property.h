#pragma once
// What a harness checks beyond "does not crash": a property of the result. A broken property
// names itself and aborts, which libFuzzer reports as a finding and the regression replay as a
// failed test.
#include <cstdio>
#include <cstdlib>
#include <string>

inline void require(bool holds, const std::string& property) {
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", property.c_str());
    std::abort();
}

// Well-formed UTF-8 as the JSON writer and reader take it: shortest forms only, no surrogates,
// nothing above U+10FFFF.
inline bool is_valid_utf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        size_t length = 0;
        char32_t code = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F, smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F, smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07, smallest = 0x10000;
        } else {
            return false;
        }
        if (at + length > text.size())
            return false;
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        at += length;
    }
    return true;
}

// The text with every ill-formed part of its UTF-8 replaced by U+FFFD, one for each maximal
// subpart (the longest start of a well-formed sequence, or else a single byte), as Unicode
// recommends: "\xE2\x82" is one U+FFFD, "\xC0\xAF" two, "\xED\xA0\x80" three.
inline std::string with_replacement_characters(const std::string& text) {
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string result;
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        size_t length = 0;
        unsigned char second_low = 0x80, second_high = 0xBF;
        if (lead < 0x80) {
            result += text[at++];
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            second_low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
            second_high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            second_low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
            second_high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        } else {
            result += replacement;
            ++at;
            continue;
        }
        size_t taken = 1;
        while (taken < length && at + taken < text.size()) {
            const auto next = static_cast<unsigned char>(text[at + taken]);
            const bool fits = taken == 1 ? next >= second_low && next <= second_high
                                         : next >= 0x80 && next <= 0xBF;
            if (!fits)
                break;
            ++taken;
        }
        result += taken == length ? text.substr(at, length) : replacement;
        at += taken;
    }
    return result;
}
