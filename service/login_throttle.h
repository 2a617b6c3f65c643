#pragma once
// Slows down guessing: after too many failed logins within a window, from one address or for
// one account, further logins are refused until the window has passed. Thread-safe.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

class Clock;

struct ThrottlePolicy {
    int max_failures = 5;
    std::chrono::seconds window{15 * 60};
};

class LoginThrottle {
  public:
    // One address may fail more often than one account: several people may share an address.
    static constexpr ThrottlePolicy PER_ADDRESS{20, std::chrono::minutes(15)};
    static constexpr ThrottlePolicy PER_ACCOUNT{5, std::chrono::minutes(15)};

    explicit LoginThrottle(Clock& clock) : _clock(clock) {}

    // How long the caller must wait, or nothing when a login may be tried now.
    std::optional<std::chrono::seconds> wait_before_login(const std::string& address,
                                                          const std::string& account);
    void record_failure(const std::string& address, const std::string& account);
    // A right password clears the account's failures; the address's stay.
    void record_success(const std::string& account);

  private:
    struct Failures {
        int count = 0;
        std::chrono::system_clock::time_point first;
    };
    // Keys past this are not tracked until old ones expire, so that memory stays bounded
    // however many addresses or accounts are tried; the oldest entry makes room.
    static constexpr size_t MAX_KEYS = 10'000;
    using Table = std::map<std::string, Failures>;

    std::optional<std::chrono::seconds> wait_for(Table& table, const std::string& key,
                                                 const ThrottlePolicy& policy,
                                                 std::chrono::system_clock::time_point now);
    void count(Table& table, const std::string& key, const ThrottlePolicy& policy,
               std::chrono::system_clock::time_point now);

    Clock& _clock;
    std::mutex _mutex;
    Table _by_address;
    Table _by_account;
};
