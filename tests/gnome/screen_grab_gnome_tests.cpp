// Screenshots on GNOME against a stand-in for the desktop portal on a bus of the test's own:
// the portal's PNG becomes the frame and is deleted, whatever the outcome; a refusal is a
// clear error.
#include <gtest/gtest.h>

#include "platform/gnome/gnome_desktop.h"
#include "tests/gnome/gnome_standins.h"
#include "tests/gnome/private_session_bus.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

// Three by two pixels, the bottom row half transparent where it is not opaque.
const PortalPicture kPicture{3, 2, {255, 0,   0,   255, 0,  255, 0,  255, 0,   0,   255, 255,  //
                                    255, 255, 255, 255, 10, 20,  30, 255, 200, 100, 50,  0}};
// What the frame holds: RGB, and a transparent pixel on black.
const std::vector<uint8_t> kExpectedRgb{255, 0,   0,   0,  255, 0,  0, 0, 255,  //
                                        255, 255, 255, 10, 20,  30, 0, 0, 0};

bool folder_is_empty(const fs::path& folder) {
    return fs::is_empty(folder);
}

struct ScreenGrabTest : ::testing::Test {
    PrivateSessionBus bus;
    TempHome pictures;
};

TEST_F(ScreenGrabTest, ThePortalsPictureBecomesTheFrameAndItsFileIsDeleted) {
    ScreenshotPortalStandIn portal(pictures.path(), kPicture);
    auto grab = make_gnome_screen_grab();
    ASSERT_NE(grab, nullptr);

    for (int capture = 0; capture < 2; ++capture) {
        auto frame = grab->grab();
        ASSERT_TRUE(frame.ok()) << frame.error().message;
        EXPECT_EQ(frame->width, 3);
        EXPECT_EQ(frame->height, 2);
        EXPECT_EQ(frame->pixels, kExpectedRgb);
    }
    const auto requests = portal.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.interactive, false) << "no dialog of the portal's own";
        EXPECT_EQ(request.parent_window, "");
        EXPECT_FALSE(request.handle_token.empty());
        EXPECT_TRUE(request.file.string().find(' ') != std::string::npos)
            << "the URI's escapes are undone";
        EXPECT_FALSE(fs::exists(request.file));
    }
    EXPECT_NE(requests[0].handle_token, requests[1].handle_token);
    EXPECT_TRUE(folder_is_empty(pictures.path()));
}

TEST_F(ScreenGrabTest, ARefusalOrAFailureIsAClearErrorAndLeavesNoFile) {
    struct Case {
        uint32_t response;
        const char* says;
    };
    for (const Case& refusal : {Case{1, "refused"}, Case{2, "portal response 2"}}) {
        SCOPED_TRACE(refusal.response);
        ScreenshotPortalStandIn portal(pictures.path(), kPicture, refusal.response);
        auto grab = make_gnome_screen_grab();
        ASSERT_NE(grab, nullptr);
        auto frame = grab->grab();
        ASSERT_FALSE(frame.ok());
        EXPECT_NE(frame.error().message.find(refusal.says), std::string::npos)
            << frame.error().message;
        EXPECT_TRUE(folder_is_empty(pictures.path()));
    }
}

TEST_F(ScreenGrabTest, AFileThatIsNoPictureIsAnErrorAndIsDeletedToo) {
    ScreenshotPortalStandIn portal(pictures.path(), kPicture, 0,
                                   ScreenshotPortalStandIn::FileKind::not_png);
    auto grab = make_gnome_screen_grab();
    ASSERT_NE(grab, nullptr);
    auto frame = grab->grab();
    ASSERT_FALSE(frame.ok());
    EXPECT_NE(frame.error().message.find("PNG"), std::string::npos) << frame.error().message;
    EXPECT_TRUE(folder_is_empty(pictures.path()));
}

TEST_F(ScreenGrabTest, ThePermissionIsReadFromThePortalsStoreAndAskedForWithOneRequest) {
    ScreenshotPortalStandIn portal(pictures.path(), kPicture);
    struct Case {
        std::optional<std::string> stored;
        ScreenshotPermission permission;
    };
    for (const Case& stored :
         {Case{std::nullopt, ScreenshotPermission::not_asked},
          Case{"yes", ScreenshotPermission::granted}, Case{"no", ScreenshotPermission::refused}}) {
        SCOPED_TRACE(stored.stored.value_or("nothing stored"));
        portal.store_permission(stored.stored);
        EXPECT_EQ(screenshot_permission(), stored.permission);
    }

    ASSERT_TRUE(request_screenshot_permission().ok());
    const auto requests = portal.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].interactive, false)
        << "the non-interactive request is what GNOME asks about";
    EXPECT_TRUE(folder_is_empty(pictures.path()));
}

}  // namespace
