#include <gtest/gtest.h>

#include "service/home_page.h"
#include "service/service_store.h"
#include "tests/service/test_database.h"
#include "tests/support/temp_home.h"

namespace {

// The part of the page from `heading` to the next heading.
std::string section(const std::string& html, const std::string& heading) {
    const size_t start = html.find(heading);
    if (start == std::string::npos)
        return "";
    const size_t end = html.find("<h", start + heading.size());
    return html.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(HomePageTest, ShowsEachSessionsApplicationsWebsitesAndActiveAndInactiveTime) {
    TempHome home;
    TestDatabase database;
    auto store = ServiceStore::open(home.path(), database.url());
    ASSERT_TRUE(store) << store.error().message;
    const auto ann = store->upsert_employee({"ann@example.com", "pw", "Ann", 7, std::nullopt});
    ASSERT_TRUE(ann);
    const int64_t morning = store->create_session(*ann, 7, "2024-05-01 09:00:00");
    store->stop_session(*ann, morning, "2024-05-01 12:00:00");
    const int64_t afternoon = store->create_session(*ann, 7, "2024-05-01 13:00:00");

    ActivityUpload upload;
    upload.applications = {
        {1, 7, *ann, morning, "editor", "notes.txt", 12, "2024-05-01 09:10:00"},
        {2, 7, *ann, morning, std::nullopt, "Untitled", 3, "2024-05-01 09:20:00"},
        {3, 7, *ann, morning, "editor", "notes.txt", 3, "2024-05-01 09:30:00"},
        {4, 7, *ann, afternoon, "shell", "make", 4, "2024-05-01 13:10:00"},
    };
    upload.websites = {{1, 7, *ann, morning, "Inbox - Mail", 5, "2024-05-01 09:40:00"}};
    upload.activities = {
        {90, 7, *ann, morning, "ACTIVE", 30, "2024-05-01 11:59:58"},
        {89, 7, *ann, morning, "INACTIVE", 15, "2024-05-01 11:59:56"},
        {95, 7, *ann, afternoon, "ACTIVE", 5, "2024-05-01 13:10:00"},
    };
    store->store_activity(upload, *store->find_employee(*ann), "2024-05-01 13:11:00");

    const std::string html = render_home_page(
        store->overview(*parse_utc_timestamp("2024-05-01 13:12:00")), "2024-05-01 13:12:00");
    const std::string m = std::to_string(morning), a = std::to_string(afternoon);
    // Ticks count two seconds each.
    EXPECT_NE(html.find("<tr><td>" + m +
                        "</td><td>2024-05-01 09:00:00</td><td>2024-05-01 12:00:00</td>"
                        "<td>00:01:00</td><td>00:00:30</td></tr>"),
              std::string::npos);
    EXPECT_NE(html.find("<tr><td>" + a +
                        "</td><td>2024-05-01 13:00:00</td><td>running</td>"
                        "<td>00:00:10</td><td>00:00:00</td></tr>"),
              std::string::npos);

    const std::string morning_apps = section(html, "Session " + m + ": applications");
    EXPECT_NE(morning_apps.find("<tr><td>notes.txt</td><td>editor</td><td>15</td>"
                                "<td>2024-05-01 09:30:00</td></tr>\n<tr><td>Untitled</td>"
                                "<td>&ndash;</td><td>3</td>"),
              std::string::npos)
        << morning_apps;
    EXPECT_EQ(morning_apps.find("make"), std::string::npos);
    EXPECT_NE(section(html, "Session " + m + ": websites").find("<td>Inbox - Mail</td><td>5</td>"),
              std::string::npos);
    EXPECT_NE(section(html, "Session " + a + ": applications").find("<td>make</td><td>shell</td>"),
              std::string::npos);
    EXPECT_NE(section(html, "Session " + a + ": websites").find("none yet"), std::string::npos);

    // Two hours later nothing more has arrived: the open session is no longer said to run.
    const std::string later = render_home_page(
        store->overview(*parse_utc_timestamp("2024-05-01 15:12:00")), "2024-05-01 15:12:00");
    EXPECT_NE(later.find("<tr><td>" + a +
                         "</td><td>2024-05-01 13:00:00</td><td>not closed, last seen "
                         "2024-05-01 13:10:00</td>"),
              std::string::npos);
}

}  // namespace
