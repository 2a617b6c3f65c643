// The home page shows each employee's latest screenshots as thumbnails, per work session.
#include <gtest/gtest.h>

#include "service/home_page.h"

namespace {

TEST(HomePageScreenshots, ThumbnailsAreGroupedBySessionNewestFirst) {
    EmployeeView view;
    view.employee.id = 5;
    view.employee.name = "Ada";
    view.employee.email = "ada@example.test";
    view.screenshot_count = 3;
    view.recent_screenshots = {
        {9, 12, "ss_2025_01_31_09_07_00.webp", 80 * 1024, "2025-01-31 09:07:00", "x"},
        {8, 11, "ss_2025_01_31_09_02_00.webp", 75 * 1024, "2025-01-31 09:02:00", "x"},
        {7, 11, "<b>.webp", 70 * 1024, "2025-01-31 09:00:00", "x"},
    };
    const std::string html = render_home_page({view}, "2025-01-31 10:00:00");

    const size_t session12 = html.find("<h4>Session 12</h4>");
    const size_t session11 = html.find("<h4>Session 11</h4>");
    ASSERT_NE(session12, std::string::npos);
    ASSERT_NE(session11, std::string::npos);
    EXPECT_LT(session12, session11);
    const size_t shot9 = html.find("<img src=\"/screenshots/9\"");
    const size_t shot8 = html.find("<img src=\"/screenshots/8\"");
    const size_t shot7 = html.find("<img src=\"/screenshots/7\"");
    EXPECT_TRUE(session12 < shot9 && shot9 < session11);
    EXPECT_TRUE(session11 < shot8 && shot8 < shot7);
    EXPECT_NE(html.find("<a href=\"/screenshots/9\">"), std::string::npos);
    EXPECT_NE(html.find("2025-01-31 09:07:00 UTC, 80 KB"), std::string::npos);
    // A file name is the client's text: it stays text.
    EXPECT_NE(html.find("alt=\"&lt;b&gt;.webp\""), std::string::npos);
    EXPECT_EQ(html.find("<b>.webp"), std::string::npos);
}

}  // namespace
