#pragma once
// Shared by the service tests: a client that trusts only the test CA, a settable clock, and the
// service's local time zone for one test.
#include <httplib.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"

inline std::unique_ptr<httplib::SSLClient> make_test_client(int port) {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    client->set_ca_cert_path(TRACKER_TEST_PKI_DIR "/ca.pem");
    client->enable_server_certificate_verification(true);
    client->set_connection_timeout(5);
    client->set_read_timeout(20);
    client->set_write_timeout(20);
    return client;
}

// utc_now() answers what the test set; the service never sleeps, so sleeps return at once.
class SettableClock final : public Clock {
  public:
    explicit SettableClock(std::chrono::system_clock::time_point now) : _now(now) {}
    void set(std::chrono::system_clock::time_point now) { _now = now; }
    std::chrono::system_clock::time_point utc_now() override { return _now; }
    std::chrono::steady_clock::time_point monotonic_now() override {
        return std::chrono::steady_clock::now();
    }
    bool sleep_for(std::chrono::milliseconds, const StopToken*) override { return true; }

  private:
    std::atomic<std::chrono::system_clock::time_point> _now;
};

class ScopedZone {
  public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            _old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        if (_old)
            setenv("TZ", _old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

  private:
    std::optional<std::string> _old;
};
