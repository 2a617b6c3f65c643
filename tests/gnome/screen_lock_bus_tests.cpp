// The session's lock as a desktop's screen saver service tells it on the session bus, against
// stand-ins with the services' real names on a bus of the test's own: GetActive when a service
// is chosen, then ActiveChanged; the first service in the list that answers is the one watched,
// whether it ran before the watch began or came later.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/screen_saver_bus.h"
#include "tests/gnome/gnome_standins.h"
#include "tests/gnome/private_session_bus.h"

namespace {

using namespace std::chrono_literals;

// A signal is handled within milliseconds on an idle machine; the bound leaves room for a
// machine busy with other tests.
constexpr auto kSignalDelivered = 5s;

bool becomes(ScreenLock& lock, bool locked) {
    const auto deadline = std::chrono::steady_clock::now() + kSignalDelivered;
    while (lock.is_locked() != locked) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

struct ScreenLockBusTest : ::testing::Test {
    PrivateSessionBus bus;
};

TEST_F(ScreenLockBusTest, TheFreedesktopScreenSaverLocksAndUnlocksEveryTime) {
    ScreenSaverStandIn saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
    auto lock = make_screen_saver_bus_lock(DESKTOP_SCREEN_SAVER_SERVICES);
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->is_locked());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        saver.set_active(true);
        EXPECT_TRUE(becomes(*lock, true));
        saver.set_active(false);
        EXPECT_TRUE(becomes(*lock, false));
    }
}

TEST_F(ScreenLockBusTest, ASessionLockedAtStartIsLockedAtOnce) {
    ScreenSaverStandIn saver("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", true);
    auto lock = make_screen_saver_bus_lock(GNOME_SCREEN_SAVER_SERVICES);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->is_locked());
    saver.set_active(false);
    EXPECT_TRUE(becomes(*lock, false));
}

// GNOME on X11 owns the freedesktop name with a proxy that has no GetActive; its own service
// is the one that tells. Signals of the name not chosen change nothing: the proxy signals, then
// GNOME's service hands its name to a successor, which the watch asks. The bus keeps that order,
// so when the successor is asked the watch has handled the proxy's signal.
TEST_F(ScreenLockBusTest, AServiceWithoutGetActiveIsPassedOverForTheNextName) {
    ScreenSaverStandIn proxy("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", false,
                             false);
    std::optional<ScreenSaverStandIn> gnome;
    gnome.emplace("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver");
    auto lock = make_screen_saver_bus_lock(DESKTOP_SCREEN_SAVER_SERVICES);
    ASSERT_NE(lock, nullptr);
    std::atomic<int> locked_when_asked{-1};  // -1: not asked yet
    ScreenSaverStandIn successor(
        "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", true, true, [&](pid_t) {
            int not_asked = -1;
            locked_when_asked.compare_exchange_strong(not_asked, lock->is_locked() ? 1 : 0);
        });
    proxy.set_active(true);
    gnome.reset();
    const auto deadline = std::chrono::steady_clock::now() + kSignalDelivered;
    while (locked_when_asked.load() == -1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_NE(locked_when_asked.load(), -1) << "the watch never asked the name's next owner";
    EXPECT_EQ(locked_when_asked.load(), 0) << "the proxy's signal locked the session";
    EXPECT_TRUE(becomes(*lock, true));  // the successor's answer
}

// A locker that ends while locked must not leave the session locked for good; the next owner
// of the name is asked afresh.
TEST_F(ScreenLockBusTest, TheServiceGoingCountsAsUnlockedAndItsSuccessorIsAsked) {
    std::optional<ScreenSaverStandIn> saver;
    saver.emplace("org.mate.ScreenSaver", "/org/mate/ScreenSaver", true);
    auto lock = make_screen_saver_bus_lock(DESKTOP_SCREEN_SAVER_SERVICES);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->is_locked());
    saver.reset();
    EXPECT_TRUE(becomes(*lock, false));
    saver.emplace("org.mate.ScreenSaver", "/org/mate/ScreenSaver", true);
    EXPECT_TRUE(becomes(*lock, true));
}

// A locker may start after the program (a session's autostart keeps no order): whichever of the
// names it takes, it is watched from then on, a locked one is locked at once, and after it has
// gone the next one to come is watched in turn.
TEST_F(ScreenLockBusTest, AServiceStartedLaterIsWatchedFromThen) {
    auto lock = make_screen_saver_bus_lock(DESKTOP_SCREEN_SAVER_SERVICES);
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->is_locked());
    struct Case {
        const char* name;
        const char* path;
        bool locked_when_it_comes;
    };
    const Case cases[] = {
        {"org.xfce.ScreenSaver", "/org/xfce/ScreenSaver", false},
        {"org.mate.ScreenSaver", "/org/mate/ScreenSaver", true},
        {"org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver", false},
        {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", true},
        {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", false},
    };
    for (const Case& late : cases) {
        SCOPED_TRACE(late.name);
        {
            ScreenSaverStandIn saver(late.name, late.path, late.locked_when_it_comes);
            if (late.locked_when_it_comes) {
                EXPECT_TRUE(becomes(*lock, true));
                saver.set_active(false);
                EXPECT_TRUE(becomes(*lock, false));
            }
            saver.set_active(true);
            EXPECT_TRUE(becomes(*lock, true));
            saver.set_active(false);
            EXPECT_TRUE(becomes(*lock, false));
            saver.set_active(true);
            EXPECT_TRUE(becomes(*lock, true));
        }
        EXPECT_TRUE(becomes(*lock, false));
    }
}

// A name earlier in the list takes over from the one watched when it gets an owner, and when it
// goes the one it took over from is watched again. The two disagree, so each step shows which
// one is followed.
TEST_F(ScreenLockBusTest, AServiceEarlierInTheListTakesOverWhenItComes) {
    ScreenSaverStandIn mate("org.mate.ScreenSaver", "/org/mate/ScreenSaver", true);
    auto lock = make_screen_saver_bus_lock(DESKTOP_SCREEN_SAVER_SERVICES);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->is_locked());
    {
        ScreenSaverStandIn freedesktop("org.freedesktop.ScreenSaver",
                                       "/org/freedesktop/ScreenSaver");
        EXPECT_TRUE(becomes(*lock, false));
        freedesktop.set_active(true);
        EXPECT_TRUE(becomes(*lock, true));
        freedesktop.set_active(false);
        EXPECT_TRUE(becomes(*lock, false));
    }
    EXPECT_TRUE(becomes(*lock, true));
}

// The session's other sign of a lock (the X server's screen saver in an X11 session).
class SettableLock final : public ScreenLock {
  public:
    explicit SettableLock(std::shared_ptr<std::atomic<bool>> locked) : _locked(std::move(locked)) {}
    bool is_locked() override { return _locked->load(); }

  private:
    std::shared_ptr<std::atomic<bool>> _locked;
};

TEST_F(ScreenLockBusTest, WhileNoServiceRunsTheFallbackTells) {
    auto fallback_locked = std::make_shared<std::atomic<bool>>(true);
    auto lock = make_screen_saver_bus_lock(DESKTOP_SCREEN_SAVER_SERVICES,
                                           std::make_unique<SettableLock>(fallback_locked));
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->is_locked());
    fallback_locked->store(false);
    EXPECT_FALSE(lock->is_locked());
    {
        ScreenSaverStandIn saver("org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver", true);
        EXPECT_TRUE(becomes(*lock, true));
        saver.set_active(false);
        fallback_locked->store(true);
        EXPECT_TRUE(becomes(*lock, false));
    }
    EXPECT_TRUE(becomes(*lock, true));
}

TEST(ScreenLockWithoutBusTest, WithoutASessionBusTheFallbackIsTheWatch) {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> kept = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    auto fallback = std::make_unique<SettableLock>(std::make_shared<std::atomic<bool>>(true));
    ScreenLock* fallback_itself = fallback.get();
    auto lock = make_screen_saver_bus_lock(DESKTOP_SCREEN_SAVER_SERVICES, std::move(fallback));
    auto without_fallback = make_screen_saver_bus_lock(DESKTOP_SCREEN_SAVER_SERVICES);
    if (kept)
        setenv("DBUS_SESSION_BUS_ADDRESS", kept->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(lock.get(), fallback_itself);
    EXPECT_EQ(without_fallback, nullptr);
}

}  // namespace
