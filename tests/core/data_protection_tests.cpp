#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <latch>
#include <thread>
#include <vector>

#include "platform/linux/data_protection_linux.h"
#include "tests/support/temp_home.h"

namespace {

class DataProtectionTest : public testing::Test {
  protected:
    TempHome home;
    std::filesystem::path key_file = home.path() / "keys" / "token.key";
    std::unique_ptr<DataProtection> protection = make_key_file_data_protection(key_file);
};

TEST_F(DataProtectionTest, RoundTripsAndNeverStoresTheSecretInTheClear) {
    for (const std::string secret : {"tok-123", "", "tøken ✓ with spaces"}) {
        const auto stored = protection->protect(secret);
        ASSERT_TRUE(stored) << stored.error().message;
        EXPECT_EQ(stored->rfind("sb1:", 0), 0u);
        if (!secret.empty())
            EXPECT_EQ(stored->find(secret), std::string::npos);
        const auto plain = protection->unprotect(*stored);
        ASSERT_TRUE(plain) << plain.error().message;
        EXPECT_EQ(*plain, secret);
    }
    // A fresh nonce each time: the same secret never gives the same text.
    EXPECT_NE(*protection->protect("same"), *protection->protect("same"));
}

TEST_F(DataProtectionTest, KeyFileIsPrivateToTheUser) {
    ASSERT_TRUE(protection->protect("x"));
    struct stat info {};
    ASSERT_EQ(::stat(key_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    ASSERT_EQ(::stat(key_file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);
    // A second instance (the next start) reads the same key.
    const auto stored = protection->protect("again");
    EXPECT_EQ(*make_key_file_data_protection(key_file)->unprotect(*stored), "again");
}

TEST_F(DataProtectionTest, AlteredOrForeignValuesAreErrors) {
    const std::string stored = *protection->protect("secret-token");
    std::string flipped = stored;
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    const auto other_user = make_key_file_data_protection(home.path() / "other" / "token.key");
    const std::string foreign = *other_user->protect("secret-token");

    for (const std::string& value : {flipped, foreign, std::string("plain-token"),
                                     std::string("sb1:!!notbase64"), std::string("sb1:QUJD")}) {
        const auto result = protection->unprotect(value);
        ASSERT_FALSE(result) << value;
        EXPECT_EQ(result.error().message.find("secret-token"), std::string::npos);
    }
}

TEST_F(DataProtectionTest, FirstUseOnAFreshInstallIsSafeAcrossThreadsAndInstances) {
    // Login workers share one object and may answer at once; another instance of the program
    // stands for another process making the key at the same moment. Every one must get the one
    // key, never a partly written file.
    constexpr int kRounds = 30;
    constexpr int kThreads = 8;
    for (int round = 0; round < kRounds; ++round) {
        const auto fresh_key = home.path() / ("round" + std::to_string(round)) / "token.key";
        const auto shared = make_key_file_data_protection(fresh_key);
        std::vector<std::unique_ptr<DataProtection>> own;
        for (int i = 0; i < kThreads / 2; ++i)
            own.push_back(make_key_file_data_protection(fresh_key));

        std::latch go(kThreads);
        std::vector<Result<std::string>> sealed(kThreads, Error{"not run"});
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            DataProtection& user = i % 2 == 0 ? *shared : *own[i / 2];
            threads.emplace_back([&, i, &user = user] {
                go.arrive_and_wait();
                sealed[i] = user.protect("tok-" + std::to_string(i));
            });
        }
        for (std::thread& thread : threads)
            thread.join();

        const auto next_start = make_key_file_data_protection(fresh_key);
        for (int i = 0; i < kThreads; ++i) {
            ASSERT_TRUE(sealed[i]) << "round " << round << ": " << sealed[i].error().message;
            EXPECT_EQ(*next_start->unprotect(*sealed[i]), "tok-" + std::to_string(i));
        }
        // Nothing but the key is left in its folder.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fresh_key.parent_path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"token.key"});
    }
}

TEST_F(DataProtectionTest, KeyFileReadableByOthersIsRefused) {
    ASSERT_TRUE(protection->protect("x"));
    ::chmod(key_file.c_str(), 0644);
    const auto result = make_key_file_data_protection(key_file)->protect("x");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("other users"), std::string::npos);
}

TEST_F(DataProtectionTest, KeyFileOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file away";
    ASSERT_TRUE(protection->protect("x"));
    ASSERT_EQ(::chown(key_file.c_str(), 65534, 65534), 0);
    const auto result =
        make_key_file_data_protection(key_file)->unprotect(*protection->protect("y"));
    // The instance above still holds its key; a new one must refuse the file.
    const auto fresh = make_key_file_data_protection(key_file)->protect("x");
    ASSERT_FALSE(fresh);
    EXPECT_NE(fresh.error().message.find("another user"), std::string::npos);
    EXPECT_FALSE(result);
}

TEST_F(DataProtectionTest, SymlinkedKeyFileIsRefused) {
    const auto target = home.path() / "elsewhere.key";
    ASSERT_TRUE(make_key_file_data_protection(target)->protect("x"));
    std::filesystem::create_directories(key_file.parent_path());
    std::filesystem::create_symlink(target, key_file);
    EXPECT_FALSE(protection->protect("x"));
}

}  // namespace
