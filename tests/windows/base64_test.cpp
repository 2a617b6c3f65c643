#include "platform/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct Base64Case {
    std::string plain;
    std::string encoded;
};

// RFC 4648's vectors cover every padding length; the last two cover bytes with the high bit set
// and the two characters beyond the alphanumerics.
const Base64Case BASE64_CASES[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\xfb\xff\xbf", 3), "+/+/"},
    {std::string("\0\x01\x02", 3), "AAEC"},
};

TEST(Base64, EncodesAndDecodesKnownVectors) {
    for (const auto& c : BASE64_CASES) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(base64_encode(c.plain), c.encoded);
        const auto decoded = base64_decode(c.encoded);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.plain);
    }
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    for (size_t length : {size_t{254}, size_t{255}, size_t{256}}) {
        const std::string bytes = all.substr(0, length);
        const auto decoded = base64_decode(base64_encode(bytes));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, bytes);
    }
}

TEST(Base64, RefusesMalformedText) {
    const char* const malformed[] = {
        "Zg=",       // length not a multiple of four
        "Zm9vY",     // ditto
        "Zm9v\n",    // line breaks are not part of the column's form
        "Zm 9",      // blank
        "Zm-v",      // URL-safe alphabet
        "Zm_v",      // ditto
        "Z===",      // padding too early in the group
        "=Zg=",      // ditto
        "Zg=a",      // data after padding
        "Zg==Zg==",  // padding before the last group
        "Zm9v====",  // a group of padding only
        "Zm9v\xc3\xa4",
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(base64_decode(text).has_value());
    }
}
}  // namespace
