// Compositors without the wlroots protocols: a weston of the test's own (it offers none of
// them) and no compositor at all. Every wlroots factory says so with null.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/wayland/wlroots_desktop.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"
#include "tests/wayland/sway_session.h"

namespace {

using namespace std::chrono_literals;

void expect_every_factory_null() {
    EXPECT_EQ(make_wlroots_foreground_window(), nullptr);
    EXPECT_EQ(make_wlroots_input_hooks(), nullptr);
    EXPECT_EQ(make_wlroots_screen_grab(), nullptr);
}

TEST(MissingProtocolsTest, WestonOffersNoneOfTheWlrootsProtocols) {
    TempHome runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ChildProcess weston({"/usr/bin/weston", "--backend=headless-backend.so",
                         "--socket=wayland-test", "--no-config", "--shell=desktop-shell.so"});
    const auto socket = runtime.path() / "wayland-test";
    ASSERT_TRUE(sway_session::wait_until([&] { return std::filesystem::exists(socket); }, 10s))
        << weston.wait(1s).err;
    setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    // A compositor that takes windows is there: the factories' null is about the protocols.
    sway_session::SolidWindow window("On weston", "weston.app", "808080");
    expect_every_factory_null();
}

TEST(MissingProtocolsTest, NoCompositorAtAll) {
    TempHome runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    setenv("WAYLAND_DISPLAY", (runtime.path() / "wayland-none").c_str(), 1);
    expect_every_factory_null();
}

}  // namespace
