// The first capture on a desktop that asks its user first: the program's own explanation is
// shown and read before the desktop may ask, once per process; a refusal is said once.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "screenshots/screenshot_consent.h"
#include "tests/support/fake_screen_grab.h"
#include "tests/support/recording_ui_bridge.h"

namespace {

using namespace std::chrono_literals;

struct ScreenshotConsentTest : ::testing::Test {
    FakeScreenGrab desktop;
    RecordingUiBridge ui;
    std::atomic<ScreenshotPermission> stored{ScreenshotPermission::not_asked};
    ScreenshotConsentGrab grab{desktop, [this] { return stored.load(); }};
};

TEST_F(ScreenshotConsentTest, TheFirstCaptureWaitsUntilTheExplanationHasBeenRead) {
    grab.set_ui(ui);
    auto first = std::async(std::launch::async, [this] { return grab.grab(); });
    // The desktop's prompt would come with the grab: nothing is grabbed while the box is open.
    EXPECT_EQ(first.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(desktop.grabs, 0);
    ASSERT_TRUE(ui.run_next());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "Screenshots");
    EXPECT_NE(ui.boxes[0].text.find("every 70 to 120 seconds"), std::string::npos);
    EXPECT_NE(ui.boxes[0].text.find("employer"), std::string::npos);
    auto frame = first.get();
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(desktop.grabs, 1);

    stored = ScreenshotPermission::granted;
    EXPECT_TRUE(grab.grab().ok());
    EXPECT_FALSE(ui.run_next(100ms)) << "asked once per process";
    EXPECT_EQ(ui.boxes.size(), 1u);
}

// The user denies at the desktop's prompt, and the desktop keeps the answer.
class DenyingDesktop final : public ScreenGrab {
  public:
    explicit DenyingDesktop(std::atomic<ScreenshotPermission>& stored) : _stored(stored) {}
    Result<RgbFrame> grab() override {
        _stored = ScreenshotPermission::refused;
        return Error{"the desktop refused"};
    }

  private:
    std::atomic<ScreenshotPermission>& _stored;
};

TEST_F(ScreenshotConsentTest, ARefusalAtTheDesktopsPromptIsSaidOnce) {
    DenyingDesktop denying(stored);
    ScreenshotConsentGrab grab(denying, [this] { return stored.load(); });
    grab.set_ui(ui);
    auto first = std::async(std::launch::async, [&grab] { return grab.grab(); });
    ASSERT_TRUE(ui.run_next());
    EXPECT_FALSE(first.get().ok());
    ASSERT_TRUE(ui.run_next());
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_NE(ui.boxes[1].text.find("takes none"), std::string::npos);

    EXPECT_FALSE(grab.grab().ok());
    EXPECT_FALSE(ui.run_next(100ms));
}

TEST_F(ScreenshotConsentTest, AnAnswerTheDesktopKeepsAlreadyMeansNoExplanation) {
    for (const auto kept : {ScreenshotPermission::granted, ScreenshotPermission::refused}) {
        ScreenshotConsentGrab fresh(desktop, [kept] { return kept; });
        fresh.set_ui(ui);
        EXPECT_TRUE(fresh.grab().ok());
    }
    EXPECT_FALSE(ui.run_next(100ms));
    EXPECT_EQ(desktop.grabs, 2);
}

}  // namespace
