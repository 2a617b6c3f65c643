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
