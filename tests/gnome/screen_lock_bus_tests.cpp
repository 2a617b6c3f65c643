// The session's lock as a desktop's screen saver service tells it on the session bus, against
// stand-ins with the services' real names on a bus of the test's own: GetActive at start, then
// ActiveChanged; the first service that answers is the one watched.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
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
        "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", true, true, [&] {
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

TEST_F(ScreenLockBusTest, NoScreenSaverServiceMeansNoLockWatch) {
    EXPECT_EQ(make_screen_saver_bus_lock(DESKTOP_SCREEN_SAVER_SERVICES), nullptr);
}

}  // namespace
