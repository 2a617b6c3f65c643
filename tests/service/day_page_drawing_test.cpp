// What the day page draws, read from its DOM: activity only where ticks were recorded, and the
// day's applications and sites in colours a person tells apart.
#include <array>
#include <cmath>
#include <map>
#include <regex>
#include <set>

#include "tests/service/service_api_fixture.h"

namespace {

// The service's clock is on UTC, so local times and the stored ones read alike.
class DayPageDrawingTest : public ServiceApiTest {
  protected:
    void SetUp() override {
        ServiceApiTest::SetUp();
        auto store = open_store();
        ASSERT_TRUE(store);
        _store = std::make_unique<ServiceStore>(std::move(store).value());
    }

    std::string day_page(const char* date) {
        const auto page =
            _employer_client->Get("/employees/" + std::to_string(_ann) + "/day?date=" + date);
        EXPECT_TRUE(page && page->status == 200);
        return page ? page->body : "";
    }

    void store(const ActivityUpload& upload) {
        _store->store_activity(upload, *_store->find_employee(_ann), "2024-05-09 12:00:00");
    }

    const ScopedZone _utc{"UTC"};
    std::unique_ptr<ServiceStore> _store;
};

TEST_F(DayPageDrawingTest, ActivityCoversOnlyTheTimeOfItsTicks) {
    struct Case {
        const char* date;
        const char* start;
        const char* stop;
        std::vector<ActivityGroup> groups;  // session and employee filled in below
        // The timeline spans the blocks with ticks, 1050 units wide from x = 130.
        std::vector<std::string> drawn;
    };
    const Case cases[] = {
        {"2024-05-06",
         "2024-05-06 09:02:00",
         "2024-05-06 09:03:38",
         {{1, 7, 0, 0, "ACTIVE", 49, "2024-05-06 09:03:38"}},
         // 98 s of the block's 600 s.
         {"<g class=\"activity\" data-start=\"2024-05-06 09:00:00\" data-active-share=\"100.0\" "
          "data-covered-seconds=\"98\">",
          "<rect class=\"covered\" data-start=\"2024-05-06 09:02:00\" "
          "data-end=\"2024-05-06 09:03:38\" x=\"340.0\" y=\"96.0\" width=\"171.5\" "
          "height=\"40.0\""}},
        {"2024-05-07",
         "2024-05-07 09:09:00",
         "2024-05-07 09:10:36",
         {{1, 7, 0, 0, "ACTIVE", 30, "2024-05-07 09:10:00"},
          {2, 7, 0, 0, "INACTIVE", 18, "2024-05-07 09:10:36"}},
         // 60 s active before the boundary and 36 s inactive after it, of 1200 s drawn.
         {"<g class=\"activity\" data-start=\"2024-05-07 09:00:00\" data-active-share=\"100.0\" "
          "data-covered-seconds=\"60\">",
          "<rect class=\"covered\" data-start=\"2024-05-07 09:09:00\" "
          "data-end=\"2024-05-07 09:10:00\" x=\"602.5\" y=\"96.0\" width=\"52.5\"",
          "<g class=\"activity\" data-start=\"2024-05-07 09:10:00\" data-active-share=\"0.0\" "
          "data-covered-seconds=\"36\">",
          "<rect class=\"covered\" data-start=\"2024-05-07 09:10:00\" "
          "data-end=\"2024-05-07 09:10:36\" x=\"655.0\" y=\"96.0\" width=\"31.5\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        const int64_t session = _store->create_session(_ann, 7, c.start);
        ActivityUpload upload;
        for (ActivityGroup group : c.groups) {
            group.employee_id = _ann;
            group.work_session_id = session;
            upload.activities.push_back(group);
        }
        store(upload);
        _store->stop_session(_ann, session, c.stop);
        const std::string page = day_page(c.date);
        for (const std::string& drawn : c.drawn)
            EXPECT_NE(page.find(drawn), std::string::npos) << drawn << "\nin\n" << page;
    }
}

// Three applications and a site that share a place under the names' hash, two that differed by
// one degree of hue before: every one has a colour of its own, far from every other.
TEST_F(DayPageDrawingTest, NamesOfOneDayNeverShareAColour) {
    const auto day = [&](const char* date, const std::vector<std::pair<const char*, int64_t>>& apps,
                         const std::vector<std::pair<const char*, int64_t>>& sites) {
        const std::string at = std::string(date) + " 09:00:00";
        const int64_t session = _store->create_session(_ann, 7, at);
        ActivityUpload upload;
        int64_t id = session * 100;
        for (const auto& [name, samples] : apps)
            upload.applications.push_back({++id, 7, _ann, session, name, "title", samples, at});
        for (const auto& [name, samples] : sites)
            upload.websites.push_back({++id, 7, _ann, session, name, samples, at});
        store(upload);
        // Each name's swatch in the top lists.
        std::map<std::string, std::string> colours;
        const std::string page = day_page(date);
        const std::regex swatch(
            "<span class=\"swatch\" style=\"background:([^\"]*)\"></span></td><td>([^<]*)</td>");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), swatch);
             it != std::sregex_iterator(); ++it)
            colours[(*it)[2]] = (*it)[1];
        return colours;
    };
    const auto crowded = day(
        "2024-05-08", {{"spreadsheet", 300}, {"veltra-tracker", 150}, {"ide", 120}, {"viewer", 60}},
        {{"browser", 30}, {"Inbox - Mail", 20}});
    ASSERT_EQ(crowded.size(), 6u);
    const auto rgb = [](const std::string& colour) {
        EXPECT_TRUE(std::regex_match(colour, std::regex("#[0-9a-f]{6}"))) << colour;
        std::array<double, 3> channels{};
        for (int i = 0; i < 3 && colour.size() == 7; ++i)
            channels[i] = std::stoi(colour.substr(1 + 2 * i, 2), nullptr, 16);
        return channels;
    };
    for (auto a = crowded.begin(); a != crowded.end(); ++a) {
        for (auto b = std::next(a); b != crowded.end(); ++b) {
            const auto x = rgb(a->second), y = rgb(b->second);
            const double distance =
                std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]);  // 441 at most
            EXPECT_GE(distance, 40)
                << a->first << " " << a->second << ", " << b->first << " " << b->second;
        }
    }
    // Another day: the names that chose first keep their colours.
    const auto quiet = day("2024-05-09", {{"ide", 100}, {"spreadsheet", 50}}, {});
    EXPECT_EQ(quiet.at("spreadsheet"), crowded.at("spreadsheet"));
    EXPECT_EQ(quiet.at("ide"), crowded.at("ide"));
}

}  // namespace
