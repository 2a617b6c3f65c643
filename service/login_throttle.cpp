#include "service/login_throttle.h"

#include <algorithm>

#include "core/clock.h"

using std::chrono::system_clock;

std::optional<std::chrono::seconds> LoginThrottle::wait_before_login(const std::string& address,
                                                                     const std::string& account) {
    const auto now = _clock.utc_now();
    std::lock_guard lock(_mutex);
    const auto by_address = wait_for(_by_address, address, PER_ADDRESS, now);
    const auto by_account = wait_for(_by_account, account, PER_ACCOUNT, now);
    if (by_address && by_account)
        return std::max(*by_address, *by_account);
    return by_address ? by_address : by_account;
}

void LoginThrottle::record_failure(const std::string& address, const std::string& account) {
    const auto now = _clock.utc_now();
    std::lock_guard lock(_mutex);
    count(_by_address, address, PER_ADDRESS, now);
    count(_by_account, account, PER_ACCOUNT, now);
}

void LoginThrottle::record_success(const std::string& account) {
    std::lock_guard lock(_mutex);
    _by_account.erase(account);
}

std::optional<std::chrono::seconds> LoginThrottle::wait_for(Table& table, const std::string& key,
                                                            const ThrottlePolicy& policy,
                                                            system_clock::time_point now) {
    const auto found = table.find(key);
    if (found == table.end())
        return std::nullopt;
    const auto ends = found->second.first + policy.window;
    if (now >= ends) {
        table.erase(found);
        return std::nullopt;
    }
    if (found->second.count < policy.max_failures)
        return std::nullopt;
    return std::chrono::ceil<std::chrono::seconds>(ends - now);
}

void LoginThrottle::count(Table& table, const std::string& key, const ThrottlePolicy& policy,
                          system_clock::time_point now) {
    auto found = table.find(key);
    if (found != table.end() && now >= found->second.first + policy.window) {
        table.erase(found);
        found = table.end();
    }
    if (found != table.end()) {
        ++found->second.count;
        return;
    }
    if (table.size() >= MAX_KEYS) {
        std::erase_if(table,
                      [&](const auto& entry) { return now >= entry.second.first + policy.window; });
    }
    if (table.size() >= MAX_KEYS) {
        table.erase(std::min_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
            return a.second.first < b.second.first;
        }));
    }
    table.emplace(key, Failures{1, now});
}
