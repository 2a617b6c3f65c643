#include "platform/data_protection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/base64.h"

namespace {
const std::string PREFIX = "dpapi1:";

class DataProtectionTest : public ::testing::Test {
  protected:
    std::unique_ptr<DataProtection> _protection = make_user_data_protection();

    std::string protect_ok(const std::string& plain) {
        auto stored = _protection->protect(plain);
        EXPECT_TRUE(stored.ok()) << (stored.ok() ? "" : stored.error().message);
        return stored.ok() ? stored.value() : std::string{};
    }

    // The protected bytes of a stored value, for tests that alter them.
    static std::string blob_of(const std::string& stored) {
        return base64_decode(stored.substr(PREFIX.size())).value_or("");
    }
};

TEST_F(DataProtectionTest, RoundTripsTexts) {
    const std::string texts[] = {
        "",
        "b3f1c2e0-token",
        "Zürich, €, 東京, 🙂",  // UTF-8, multi-byte sequences of every length
        std::string("nul\0inside", 10),
        std::string(5000, 'x'),
    };
    for (const auto& plain : texts) {
        SCOPED_TRACE(plain.size());
        const std::string stored = protect_ok(plain);
        ASSERT_TRUE(stored.starts_with(PREFIX)) << stored;
        // The secret must not lie readable among the protected bytes.
        const auto blob = base64_decode(stored.substr(PREFIX.size()));
        ASSERT_TRUE(blob.has_value());
        if (!plain.empty()) {
            EXPECT_EQ(blob->find(plain), std::string::npos);
        }

        auto back = _protection->unprotect(stored);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(back.value(), plain);
    }
}

TEST_F(DataProtectionTest, AnotherInstanceOfTheSameUserReadsTheValue) {
    const std::string stored = protect_ok("shared-token");
    auto back = make_user_data_protection()->unprotect(stored);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back.value(), "shared-token");
}

TEST_F(DataProtectionTest, RefusesAlteredValues) {
    const std::string secret = "secret-token-42";
    const std::string blob = blob_of(protect_ok(secret));
    ASSERT_GT(blob.size(), 64u);

    // Flips a bit near the end, where the encrypted text and its signature lie. (Wine checks
    // only these; Windows also checks the header before them.)
    const auto flipped = [&blob](size_t from_end) {
        std::string altered = blob;
        altered[altered.size() - from_end] ^= 0x10;
        return altered;
    };
    const std::pair<const char*, std::string> alterations[] = {
        {"last byte flipped", flipped(1)},
        {"encrypted byte flipped", flipped(32)},
        {"truncated", blob.substr(0, blob.size() - 1)},
        {"cut in half", blob.substr(0, blob.size() / 2)},
        {"empty", ""},
        {"not a blob", "garbage bytes, not DPAPI"},
    };
    for (const auto& [name, altered] : alterations) {
        SCOPED_TRACE(name);
        auto back = _protection->unprotect(PREFIX + base64_encode(altered));
        ASSERT_FALSE(back.ok()) << "unprotected to: " << back.value().size() << " bytes";
        EXPECT_FALSE(back.error().message.empty());
        EXPECT_EQ(back.error().message.find(secret), std::string::npos);
    }
}

TEST_F(DataProtectionTest, RefusesValuesNotInTheStoredForm) {
    const std::string stored = protect_ok("token");
    const std::string payload = stored.substr(PREFIX.size());
    const std::string values[] = {
        "",
        "token",                     // a plain value from before protection
        payload,                     // the prefix missing
        "DPAPI1:" + payload,         // the prefix is exact
        "dpapi2:" + payload,         // an unknown version
        " " + stored,                // nothing before the prefix
        PREFIX + payload.substr(1),  // Base64 of the wrong length
        PREFIX + "!!!!" + payload,   // characters outside Base64
        PREFIX + payload + "\n",     // a trailing line break
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        auto back = _protection->unprotect(value);
        ASSERT_FALSE(back.ok());
        EXPECT_FALSE(back.error().message.empty());
    }
}
}  // namespace
