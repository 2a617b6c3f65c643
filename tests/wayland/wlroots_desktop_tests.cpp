// The wlroots backends under a real headless sway: the window in front as sway's focus moves,
// activity from the compositor's idle notifications after wtype input, and the output's pixels.
// Three native windows make a known screen: red over the top half, blue and green side by side
// below it.
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <fstream>
#include <mutex>

#include "platform/wayland/wlroots_desktop.h"
#include "screenshots/webp_encoder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_home.h"
#include "tests/wayland/sway_session.h"
#include "tracking/keyboard_mouse.h"

namespace {

using namespace std::chrono_literals;
using namespace sway_session;

class WlrootsDesktopTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        use_fixture_sway();
        red = std::make_unique<SolidWindow>("Red Window", "red.app", "ff0000");
        ASSERT_EQ(swaymsg("splitv").exit_code, 0);
        blue = std::make_unique<SolidWindow>("Blue Window", "blue.app", "0000ff");
        ASSERT_EQ(swaymsg("splith").exit_code, 0);
        green = std::make_unique<SolidWindow>("Green Window — ü", "green.app", "00ff00");
    }
    static void TearDownTestSuite() {
        green.reset();
        blue.reset();
        red.reset();
    }

    static std::unique_ptr<SolidWindow> red, blue, green;
};
std::unique_ptr<SolidWindow> WlrootsDesktopTest::red, WlrootsDesktopTest::blue,
    WlrootsDesktopTest::green;

void focus(const std::string& app_id) {
    const Finished done = swaymsg("[app_id=\"" + app_id + "\"] focus");
    ASSERT_EQ(done.exit_code, 0) << done.out << done.err;
}

// Reads the window in front until it has that title (or the wait runs out).
std::optional<ForegroundWindowInfo> read_until_title(ForegroundWindow& sampler,
                                                     const std::string& title) {
    std::optional<ForegroundWindowInfo> seen;
    EXPECT_TRUE(wait_until([&] {
        seen = sampler.current();
        return seen && seen->title == title;
    })) << "expected "
        << title << ", read " << (seen ? seen->title : "nothing");
    return seen;
}

TEST_F(WlrootsDesktopTest, FocusMovesWhatTheSamplerReadsWithTheApplicationFromSwaysTree) {
    auto sampler = make_wlroots_foreground_window();
    ASSERT_NE(sampler, nullptr);
    const struct {
        const char* app_id;
        const char* title;
    } windows[] = {{"red.app", "Red Window"},
                   {"green.app", "Green Window — ü"},
                   {"blue.app", "Blue Window"},
                   {"red.app", "Red Window"}};
    for (const auto& window : windows) {
        focus(window.app_id);
        const auto seen = read_until_title(*sampler, window.title);
        ASSERT_TRUE(seen);
        // sway's tree gives the window's process, whose executable is the test client.
        EXPECT_EQ(seen->process_name, "solid_window") << window.title;
    }
}

TEST_F(WlrootsDesktopTest, WithoutSwaysIpcTheApplicationComesFromTheDesktopEntry) {
    TempHome home;
    std::filesystem::create_directories(home.path() / "applications");
    std::ofstream(home.path() / "applications" / "blue.app.desktop")
        << "[Desktop Entry]\nType=Application\nName=Blue\nExec=/opt/blue/blue-painter %F\n";
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    // No SWAYSOCK (another wlroots compositor), and one whose socket is gone.
    for (const char* sway_socket : {static_cast<const char*>(nullptr), "/nonexistent/sway.sock"}) {
        if (sway_socket)
            setenv("SWAYSOCK", sway_socket, 1);
        else
            unsetenv("SWAYSOCK");
        auto sampler = make_wlroots_foreground_window();
        ASSERT_NE(sampler, nullptr);
        focus("blue.app");
        auto seen = read_until_title(*sampler, "Blue Window");
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->process_name, "blue-painter");
        // An app_id that no desktop entry names leaves the application unknown, title kept.
        focus("red.app");
        seen = read_until_title(*sampler, "Red Window");
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->process_name, std::nullopt);
    }
    use_fixture_sway();
    unsetenv("XDG_DATA_HOME");
}

TEST_F(WlrootsDesktopTest, AClosedWindowInFrontGivesWayToTheNextOne) {
    auto sampler = make_wlroots_foreground_window();
    ASSERT_NE(sampler, nullptr);
    {
        SolidWindow brief("Brief Window", "brief.app", "ffff00");
        focus("brief.app");
        read_until_title(*sampler, "Brief Window");
    }
    // sway gives the focus to another of the windows; the closed one is never read again.
    std::optional<ForegroundWindowInfo> seen;
    EXPECT_TRUE(wait_until([&] {
        seen = sampler->current();
        return seen && seen->title != "Brief Window";
    }));
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->title == "Red Window" || seen->title == "Blue Window" ||
                seen->title == "Green Window — ü")
        << seen->title;
    EXPECT_EQ(seen->process_name, "solid_window");
}

// Reports from the idle watch, with the time each came.
struct InputReports {
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> times;

    void add() {
        std::lock_guard lock(mutex);
        times.push_back(std::chrono::steady_clock::now());
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return times.size();
    }
    std::chrono::steady_clock::time_point last() {
        std::lock_guard lock(mutex);
        return times.back();
    }
};

TEST_F(WlrootsDesktopTest, TypingMakesTheUserActiveAndTenSecondsWithoutInputInactive) {
    auto hooks = make_wlroots_input_hooks();
    ASSERT_NE(hooks, nullptr);
    InputReports reports;
    ASSERT_TRUE(hooks->start_mouse_listener([&] {
        reports.add();
        keyboard_mouse::on_input();
    }));
    // The keyboard is the same watch: starting it adds no second source of reports.
    ASSERT_TRUE(hooks->start_keyboard_listener([] { FAIL() << "a second watch reported"; }));

    // A new watch counts the user as active until sway says idle, 10 s after the last input.
    const auto quiet_for = [&](std::chrono::milliseconds span) {
        const size_t before = reports.count();
        std::this_thread::sleep_for(span);
        return reports.count() == before;
    };
    ASSERT_TRUE(wait_until([&] { return quiet_for(1500ms); }, 15s)) << "sway never said idle";

    const size_t before_typing = reports.count();
    const auto typed_at = std::chrono::steady_clock::now();
    ASSERT_EQ(run_to_end({"/usr/bin/wtype", "hello"}).exit_code, 0);
    // The first report follows the input at once (within 1.5 s on a quiet machine; the bounds
    // below leave three times that room for a busy one).
    ASSERT_TRUE(wait_until([&] { return reports.count() > before_typing; }, 10s))
        << "no activity after typing";
    EXPECT_LT(reports.last() - typed_at, 4500ms);

    // Reports go on while sway has not said idle, once a second, and end when it does (10 s
    // after the input): never before, and late by a busy machine at most.
    EXPECT_TRUE(wait_until([&] { return reports.count() >= before_typing + 3; }, 9s))
        << reports.count() - before_typing << " reports while sway had not said idle";
    ASSERT_TRUE(wait_until([&] { return quiet_for(1500ms); }, 20s));
    const auto active_for = reports.last() - typed_at;
    EXPECT_GE(active_for, 8500ms);
    EXPECT_LE(active_for, 14500ms);
    EXPECT_TRUE(quiet_for(2s));

    // The idle monitor's last input is the last report: 10 s after it the user is inactive.
    const auto last_input = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(keyboard_mouse::last_input_time.load())));
    FakeClock clock;
    clock.set_utc(last_input + 9s);
    EXPECT_TRUE(keyboard_mouse::is_user_active(clock, 10));
    clock.set_utc(last_input + 10s);
    EXPECT_FALSE(keyboard_mouse::is_user_active(clock, 10));
}

// The colour at (x, y) of a tightly packed RGB picture.
std::array<int, 3> colour_at(const uint8_t* rgb, int width, int x, int y) {
    const uint8_t* pixel = rgb + (static_cast<size_t>(y) * width + x) * 3;
    return {pixel[0], pixel[1], pixel[2]};
}

TEST_F(WlrootsDesktopTest, ACaptureOfTheOutputDecodesToTheWindowsOnIt) {
    auto grab = make_wlroots_screen_grab();
    ASSERT_NE(grab, nullptr);
    const struct {
        int x, y;
        std::array<int, 3> rgb;
    } places[] = {{5, 5, {255, 0, 0}},      {1914, 534, {255, 0, 0}}, {5, 545, {0, 0, 255}},
                  {954, 1074, {0, 0, 255}}, {965, 545, {0, 255, 0}},  {1914, 1074, {0, 255, 0}}};
    const auto shows_every_window = [&](const RgbFrame& frame) {
        for (const auto& place : places)
            if (colour_at(frame.pixels.data(), frame.width, place.x, place.y) != place.rgb)
                return false;
        return true;
    };
    // sway lays out a new window over a frame or two after it shows: grab until it settles.
    std::optional<Result<RgbFrame>> frame;
    wait_until([&] {
        frame = grab->grab();
        return !*frame || (frame->value().width == 1920 && shows_every_window(frame->value()));
    });
    ASSERT_TRUE(*frame) << frame->error().message;
    auto& picture = frame->value();
    ASSERT_EQ(picture.width, 1920);
    ASSERT_EQ(picture.height, 1080);
    for (const auto& place : places)
        EXPECT_EQ(colour_at(picture.pixels.data(), 1920, place.x, place.y), place.rgb)
            << "raw capture at " << place.x << "," << place.y;

    // Through the program's own encoder, the picture decodes to the same places within
    // WebP's loss.
    auto webp = encode_webp(std::move(picture));
    ASSERT_TRUE(webp) << webp.error().message;
    int width = 0;
    int height = 0;
    std::unique_ptr<uint8_t, void (*)(void*)> decoded(
        WebPDecodeRGB(webp->data(), webp->size(), &width, &height), WebPFree);
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(width, 1920);
    ASSERT_EQ(height, 1080);
    for (const auto& place : places) {
        const auto got = colour_at(decoded.get(), width, place.x, place.y);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(got[channel], place.rgb[channel], 12)
                << "decoded at " << place.x << "," << place.y;
    }
}

}  // namespace
