// GoogleTest main for tests with real widgets on X: one application object for the process.
// Listing the tests needs no display.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/tracker_application.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Real X windows (DISPLAY comes from the test), and no session bus: Qt then docks tray
    // icons the X way, into the tray host on the display.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    TrackerApplication app(argc, argv);
    const int code = RUN_ALL_TESTS();
    std::fflush(stdout);
    // Tests leave detached threads running (as the program does at Exit): no static teardown.
    std::quick_exit(code);
}
