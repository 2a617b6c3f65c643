// Screenshots kept for a set number of days, through the real server: which files go at start and
// at the hourly pass, that rows and files agree (also after a pass that was cut off between its
// commit and its deletions), and what the day page says of a removed screenshot.
#include "store/database.h"
#include "tests/service/service_api_fixture.h"
#include "tests/support/gated_clock.h"

namespace {

constexpr std::chrono::milliseconds HOUR = std::chrono::hours{1};

struct ShotRow {
    std::string capture;
    std::string stored_name;  // "" when cleared
    std::string removed_at;   // "" while kept
    bool operator==(const ShotRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ShotRow& row) {
    return out << "{" << row.capture << ", '" << row.stored_name << "', '" << row.removed_at
               << "'}";
}

class ScreenshotRetentionTest : public ServiceApiTest {
  protected:
    void SetUp() override {
        ServiceApiTest::SetUp();
        stop_server();
        auto store = open_store();
        ASSERT_TRUE(store);
        _store.emplace(std::move(store).value());
        _session = _store->create_session(_ann, 7, "2024-05-31 08:00:00");
        _clock_with_sleeps.set_utc(utc("2024-06-30 12:00:00"));
    }

    int64_t add_screenshot(const std::string& capture) {
        const std::string bytes = webp_bytes(static_cast<char>('a' + _shots++ % 26)) + capture;
        EXPECT_EQ(_store->store_screenshot({_ann, 7, _session, capture, "ss.webp", &bytes},
                                           "2024-05-31 12:00:00"),
                  ScreenshotOutcome::stored);
        const SqlHandle handle = database();
        SqlConnection& db = *handle;
        const auto row = *db.fetch_one(
            "SELECT id, stored_name FROM screenshots WHERE id = (SELECT MAX(id) FROM screenshots)");
        const int64_t id = *as_int(row[0]);
        _file_names[id] = as_text(row[1]).value_or("");
        return id;
    }

    // Serves with the retention on; the first pass has ended once the loop sleeps its hour.
    void serve_keeping(int days) {
        ServiceOptions options = default_options();
        options.keep_screenshots = std::chrono::days{days};
        auto server = ServiceServer::create(options, _clock_with_sleeps);
        ASSERT_TRUE(server) << server.error().message;
        _server = std::move(server).value();
        const auto port = _server->bind("127.0.0.1", 0);
        ASSERT_TRUE(port);
        _employer_client = make_test_client(*port);
        _employer_client->set_basic_auth(EMPLOYER_NAME, EMPLOYER_PASSWORD);
        _thread = std::thread([this] { _server->run(); });
        wait_for_pass();
    }
    void wait_for_pass() {
        ASSERT_TRUE(_clock_with_sleeps.wait_for_sleeping(1, [](auto d) { return d == HOUR; }));
    }
    // The next hourly pass, run by the loop's own sleep ending.
    void next_hour() {
        const size_t sleeps = _clock_with_sleeps.requested().size();
        _clock_with_sleeps.fire();
        ASSERT_TRUE(_clock_with_sleeps.wait_for_requests(sleeps + 1));
    }

    std::map<int64_t, ShotRow> rows() {
        const SqlHandle handle = database();
        SqlConnection& db = *handle;
        std::map<int64_t, ShotRow> found;
        for (const DbRow& row :
             db.fetch_all("SELECT id, capture_time, stored_name, removed_at FROM screenshots")) {
            found[*as_int(row[0])] = {*as_text(row[1]), as_text(row[2]).value_or(""),
                                      as_text(row[3]).value_or("")};
        }
        return found;
    }
    bool file_exists(int64_t id) {
        return fs::exists(_home.path() / "screenshots" / _file_names.at(id));
    }
    int image_status(int64_t id) {
        const auto result = _employer_client->Get("/screenshots/" + std::to_string(id));
        return result ? result->status : 0;
    }
    std::string day_page(const char* date) {
        const auto result =
            _employer_client->Get("/employees/" + std::to_string(_ann) + "/day?date=" + date);
        EXPECT_TRUE(result && result->status == 200);
        return result ? result->body : "";
    }

    const ScopedZone _utc_zone{"UTC"};
    GatedClock _clock_with_sleeps;
    std::optional<ServiceStore> _store;
    int64_t _session = 0;
    int _shots = 0;
    std::map<int64_t, std::string> _file_names;  // by id, as stored when added
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(ScreenshotRetentionTest, RemovesFilesOlderThanTheDaysAtStartAndEachHourKeepingRows) {
    // Thirty days before 2024-06-30 12:00:00 is 2024-05-31 12:00:00.
    const int64_t older = add_screenshot("2024-05-31 11:59:59");
    const int64_t exactly = add_screenshot("2024-05-31 12:00:00");
    const int64_t half_hour_newer = add_screenshot("2024-05-31 12:30:00");
    const int64_t hour_newer = add_screenshot("2024-05-31 13:00:00");
    const int64_t recent = add_screenshot("2024-06-29 09:00:00");
    serve_keeping(30);

    const auto kept = [this](int64_t id, const char* capture) {
        return ShotRow{capture, _file_names.at(id), ""};
    };
    std::map<int64_t, ShotRow> expected{
        {older, {"2024-05-31 11:59:59", "", "2024-06-30 12:00:00"}},
        {exactly, kept(exactly, "2024-05-31 12:00:00")},
        {half_hour_newer, kept(half_hour_newer, "2024-05-31 12:30:00")},
        {hour_newer, kept(hour_newer, "2024-05-31 13:00:00")},
        {recent, kept(recent, "2024-06-29 09:00:00")},
    };
    EXPECT_EQ(rows(), expected);
    for (const auto& [id, row] : expected) {
        SCOPED_TRACE(id);
        EXPECT_EQ(file_exists(id), row.removed_at.empty());
        EXPECT_EQ(image_status(id), row.removed_at.empty() ? 200 : 404);
    }

    std::string page = day_page("2024-05-31");
    EXPECT_TRUE(contains(page,
                         "<g class=\"shot-removed\" data-capture=\"2024-05-31 11:59:59\" "
                         "data-removed=\"2024-06-30 12:00:00\">"))
        << page;
    EXPECT_TRUE(contains(page,
                         "<title>Screenshot at 11:59:59, removed after 30 days, on 2024-06-30 "
                         "12:00:00</title>"));
    EXPECT_FALSE(contains(page, "href=\"/screenshots/" + std::to_string(older) + "\""));
    EXPECT_TRUE(contains(page, "href=\"/screenshots/" + std::to_string(exactly) + "\""));
    EXPECT_TRUE(contains(page, "id=\"total-screenshots\">4 (1 removed after 30 days)</td>"));
    const auto home = _employer_client->Get("/");
    ASSERT_TRUE(home);
    EXPECT_FALSE(contains(home->body, "src=\"/screenshots/" + std::to_string(older) + "\""));
    EXPECT_TRUE(contains(home->body, "src=\"/screenshots/" + std::to_string(exactly) + "\""));

    // An hour on, the cut-off is 13:00:00: the two captured before it go, the one at it stays.
    next_hour();
    expected[exactly] = {"2024-05-31 12:00:00", "", "2024-06-30 13:00:00"};
    expected[half_hour_newer] = {"2024-05-31 12:30:00", "", "2024-06-30 13:00:00"};
    EXPECT_EQ(rows(), expected);
    for (const int64_t id : {exactly, half_hour_newer})
        EXPECT_FALSE(file_exists(id)) << id;
    for (const int64_t id : {hour_newer, recent})
        EXPECT_TRUE(file_exists(id)) << id;

    page = day_page("2024-05-31");
    EXPECT_TRUE(contains(page,
                         "<title>Screenshot at 12:30:00, removed after 30 days, on 2024-06-30 "
                         "13:00:00</title>"));
    EXPECT_TRUE(contains(page, "id=\"total-screenshots\">4 (3 removed after 30 days)</td>"));
    EXPECT_TRUE(contains(day_page("2024-06-29"), "id=\"total-screenshots\">1</td>"));
}

TEST_F(ScreenshotRetentionTest, RemovesMoreThanOneBatchAndFinishesAnInterruptedPass) {
    std::vector<int64_t> old_ids;
    for (int i = 0; i < 150; ++i) {  // a full batch and part of another
        char capture[32];
        std::snprintf(capture, sizeof capture, "2024-05-%02d 10:%02d:%02d", 1 + i / 60, i % 60,
                      i % 60);
        old_ids.push_back(add_screenshot(capture));
    }
    // What a pass leaves when it ends between its commit and the deletion of the files.
    const int64_t marked_earlier = add_screenshot("2024-05-20 10:00:00");
    {
        const SqlHandle handle = database();
        SqlConnection& db = *handle;
        db.execute("UPDATE screenshots SET removed_at = '2024-06-20 10:00:00' WHERE id = ?",
                   {marked_earlier});
    }
    const int64_t recent = add_screenshot("2024-06-29 09:00:00");
    ASSERT_TRUE(file_exists(marked_earlier));
    serve_keeping(30);

    const auto now = rows();
    for (const int64_t id : old_ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(now.at(id).removed_at, "2024-06-30 12:00:00");
        EXPECT_EQ(now.at(id).stored_name, "");
        EXPECT_FALSE(file_exists(id));
    }
    EXPECT_EQ(now.at(marked_earlier), (ShotRow{"2024-05-20 10:00:00", "", "2024-06-20 10:00:00"}));
    EXPECT_FALSE(file_exists(marked_earlier));
    EXPECT_EQ(image_status(marked_earlier), 404);
    EXPECT_EQ(now.at(recent).removed_at, "");
    EXPECT_TRUE(file_exists(recent));
    EXPECT_EQ(image_status(recent), 200);
    // The one left by the earlier pass was taken 31 days after its capture.
    EXPECT_TRUE(contains(day_page("2024-05-20"),
                         "<title>Screenshot at 10:00:00, removed after 31 days, on 2024-06-20 "
                         "10:00:00</title>"));
}

TEST_F(ScreenshotRetentionTest, WithoutTheOptionEveryScreenshotIsKept) {
    const int64_t old = add_screenshot("2020-01-01 10:00:00");
    ServiceOptions options = default_options();
    auto server = ServiceServer::create(options, _clock_with_sleeps);
    ASSERT_TRUE(server);
    _server = std::move(server).value();
    const auto port = _server->bind("127.0.0.1", 0);
    ASSERT_TRUE(port);
    _employer_client = make_test_client(*port);
    _employer_client->set_basic_auth(EMPLOYER_NAME, EMPLOYER_PASSWORD);
    _thread = std::thread([this] { _server->run(); });

    EXPECT_EQ(image_status(old), 200);
    EXPECT_TRUE(_clock_with_sleeps.requested().empty());
    EXPECT_EQ(rows().at(old).removed_at, "");
    EXPECT_TRUE(file_exists(old));
}

}  // namespace
