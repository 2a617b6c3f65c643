// The employer's day page and its CSV, through the real server: which rows belong to a day of
// the service's own clock, where the timeline places them, the totals and top lists, and that
// nothing a tracker sent is taken for markup or for a spreadsheet formula.
#include "service/day_page.h"
#include "service/local_day.h"
#include "tests/service/service_api_fixture.h"

namespace {

std::chrono::year_month_day ymd(int y, unsigned m, unsigned d) {
    return {std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

TEST(LocalDayTest, ADayRunsFromLocalMidnightToLocalMidnightAcrossClockChanges) {
    const ScopedZone berlin("Europe/Berlin");
    struct Case {
        std::chrono::year_month_day date;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {ymd(2026, 3, 29), "2026-03-28 23:00:00", "2026-03-29 22:00:00"},   // 23 hours
        {ymd(2026, 10, 25), "2026-10-24 22:00:00", "2026-10-25 23:00:00"},  // 25 hours
        {ymd(2026, 12, 16), "2026-12-15 23:00:00", "2026-12-16 23:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(format_day(c.date));
        const LocalDay day = local_day(c.date);
        EXPECT_EQ(format_utc_timestamp(day.start), c.start);
        EXPECT_EQ(format_utc_timestamp(day.end), c.end);
        EXPECT_EQ(local_day_of(day.end - std::chrono::seconds{1}).date, c.date);
        EXPECT_EQ(
            local_day_of(day.end).date,
            std::chrono::year_month_day{std::chrono::sys_days{c.date} + std::chrono::days{1}});
    }
    const UtcTime summer = *parse_utc_timestamp("2026-07-01 10:00:00");
    EXPECT_EQ(local_iso8601(summer), "2026-07-01T12:00:00+02:00");
    EXPECT_EQ(utc_offset_text(summer), "UTC+02:00");
    EXPECT_EQ(zone_abbreviation(summer), "CEST");
    EXPECT_EQ(local_clock(summer), "12:00:00");

    EXPECT_EQ(parse_day("2026-02-28"), ymd(2026, 2, 28));
    for (const char* bad : {"", "2026-02-30", "2026-2-3", "2026-02-03x", "2026-02-03 00:00:00"})
        EXPECT_FALSE(parse_day(bad)) << bad;
}

TEST(CsvCellTest, QuotesSeparatorsAndKeepsFormulasText) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain title", "plain title"},
        {"=1+2", "'=1+2"},
        {"+49 30 1234", "'+49 30 1234"},
        {"-2", "'-2"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\tindented", "'\tindented"},
        {"a, b", "\"a, b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
        {"two\nlines", "\"two\nlines\""},
        {"1 = 1", "1 = 1"},
        {"", ""},
    };
    for (const auto& [text, cell] : cases)
        EXPECT_EQ(csv_cell(text), cell) << text;
}

// Ann's first of May 2024 in Berlin (UTC+02:00): the day runs from 2024-04-30 22:00 to
// 2024-05-01 22:00 UTC.
class DayPageTest : public ServiceApiTest {
  protected:
    void SetUp() override {
        ServiceApiTest::SetUp();
        auto store = open_store();
        ASSERT_TRUE(store);
        const int64_t session = store->create_session(_ann, 7, "2024-05-01 07:00:00");
        store->stop_session(_ann, session, "2024-05-01 09:00:00");
        const int64_t earlier = store->create_session(_ann, 7, "2024-04-30 20:00:00");
        store->stop_session(_ann, earlier, "2024-04-30 21:00:00");
        ActivityUpload upload;
        upload.applications = {
            // One stay in the editor, recorded a minute at a time: one band from 07:00:00.
            {1, 7, _ann, session, "editor", "Budget <b>\"Q3\"</b>", 30, "2024-05-01 07:01:00"},
            {2, 7, _ann, session, "editor", "Budget, final", 30, "2024-05-01 07:02:01"},
            {3, 7, _ann, session, "shell", "=cmd|' /C calc'!A0", 10, "2024-05-01 07:03:00"},
            // The last second of the local day belongs to it; local midnight to the next day.
            {4, 7, _ann, session, std::nullopt, "Late", 5, "2024-05-01 21:59:59"},
            {5, 7, _ann, session, "shell", "Next day", 7, "2024-05-01 22:00:00"},
            {6, 7, _ann, earlier, "shell", "Day before", 9, "2024-04-30 21:59:59"},
        };
        upload.websites = {{1, 7, _ann, session, "Inbox - Mail", 15, "2024-05-01 07:04:00"}};
        upload.activities = {
            {40, 7, _ann, session, "ACTIVE", 240, "2024-05-01 07:10:00"},
            {41, 7, _ann, session, "INACTIVE", 60, "2024-05-01 07:02:00"},
            {42, 7, _ann, earlier, "ACTIVE", 100, "2024-04-30 21:00:00"},
        };
        const UploadCounts counts =
            store->store_activity(upload, *store->find_employee(_ann), "2024-05-01 12:00:00");
        ASSERT_EQ(counts.applications, 6);
        for (const auto& [capture, fill] : {std::pair{"2024-05-01 07:01:30", 'a'},
                                            {"2024-05-01 07:05:00", 'b'},
                                            {"2024-04-30 21:30:00", 'c'}}) {
            const std::string bytes = webp_bytes(fill);
            store->store_screenshot(
                {_ann, 7, capture[11] == '0' ? session : earlier, capture, "ss.webp", &bytes},
                "2024-05-01 12:00:00");
        }
    }

    httplib::Result get(const std::string& path) { return _employer_client->Get(path); }

    const ScopedZone _berlin{"Europe/Berlin"};
};

TEST_F(DayPageTest, TimelineTotalsAndTopListsOfTheLocalDay) {
    const auto page = get("/employees/" + std::to_string(_ann) + "/day?date=2024-05-01");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    const std::string& html = page->body;
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);
    EXPECT_NE(html.find("UTC+02:00 (CEST)"), std::string::npos);

    // Bands placed by each segment's end and 2 s per sample.
    for (const char* band : {
             "data-kind=\"application\" data-name=\"editor\" data-start=\"2024-05-01 07:00:00\" "
             "data-end=\"2024-05-01 07:02:01\"",
             "data-kind=\"application\" data-name=\"(unknown application)\" "
             "data-start=\"2024-05-01 21:59:49\" data-end=\"2024-05-01 21:59:59\"",
         }) {
        EXPECT_NE(html.find(band), std::string::npos) << band;
    }
    // The timeline spans 09:00 to 24:00, about 55 s to a unit of the drawing: the shell's 20 s
    // and the site's 30 s that follow each other are one band, coloured as the longer one.
    const size_t mixed = html.find(
        "data-kind=\"mixed\" data-start=\"2024-05-01 07:02:40\" "
        "data-end=\"2024-05-01 07:04:00\"");
    ASSERT_NE(mixed, std::string::npos);
    const std::string mixed_band = html.substr(mixed, html.find("</rect>", mixed) - mixed);
    // A name's colour is the palette's entry at its 32-bit FNV-1a hash modulo 16, the site's the
    // fourth, as no name with more time holds it.
    EXPECT_NE(mixed_band.find("fill=\"#a1caf1\""), std::string::npos);
    EXPECT_NE(mixed_band.find("2 short stays, 09:02:40 to 09:04:00:\nInbox - Mail 00:00:30\n"
                              "shell 00:00:20"),
              std::string::npos)
        << mixed_band;
    EXPECT_EQ(html.find("Next day"), std::string::npos);
    EXPECT_EQ(html.find("Day before"), std::string::npos);
    // 09:00 to 09:10 local: 240 active and 60 inactive ticks.
    EXPECT_NE(html.find("data-start=\"2024-05-01 07:00:00\" data-active-share=\"80.0\""),
              std::string::npos);
    EXPECT_NE(html.find("href=\"/screenshots/1\" data-capture=\"2024-05-01 07:01:30\""),
              std::string::npos);
    EXPECT_NE(html.find("href=\"/screenshots/2\" data-capture=\"2024-05-01 07:05:00\""),
              std::string::npos);
    EXPECT_EQ(html.find("/screenshots/3"), std::string::npos);
    EXPECT_NE(html.find("data-session=\"1\" data-start=\"2024-05-01 07:00:00\" "
                        "data-end=\"2024-05-01 09:00:00\""),
              std::string::npos);
    // Nothing arrived for the session after 09:10: the rest up to its Stop is left out.
    EXPECT_NE(html.find("<tr><td>1</td><td>09:00:00</td><td>11:00:00</td><td data-seconds=\"600\">"
                        "00:10:00</td><td>09:10:00 to 11:00:00</td></tr>"),
              std::string::npos);
    EXPECT_NE(html.find("<rect class=\"gap\" data-session=\"1\" data-start=\"2024-05-01 07:10:00\" "
                        "data-end=\"2024-05-01 09:00:00\""),
              std::string::npos);

    for (const char* total : {
             "id=\"total-worked\" data-seconds=\"600\"",
             "id=\"total-active\" data-seconds=\"480\"",
             "id=\"total-inactive\" data-seconds=\"120\"",
             "id=\"total-applications\" data-seconds=\"150\"",
             "id=\"total-websites\" data-seconds=\"30\"",
             "id=\"total-screenshots\">2<",
         }) {
        EXPECT_NE(html.find(total), std::string::npos) << total;
    }
    // Shares of the 180 s of applications and websites.
    EXPECT_NE(html.find("<td>editor</td><td data-seconds=\"120\">00:02:00</td><td>66.7 %</td>"),
              std::string::npos);
    EXPECT_NE(html.find("<td>Inbox - Mail</td><td data-seconds=\"30\">00:00:30</td>"
                        "<td>16.7 %</td>"),
              std::string::npos);

    // The tracker's texts stay text, in the page and in the SVG.
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("Budget &lt;b&gt;&quot;Q3&quot;&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(html.find("Ann &lt;b&gt;Admin&lt;/b&gt;, 2024-05-01"), std::string::npos);

    // Today on the service's clock (2024-05-01 12:00 UTC) is the default.
    const auto today = get("/employees/" + std::to_string(_ann) + "/day");
    ASSERT_TRUE(today);
    EXPECT_EQ(today->body, html);
}

TEST_F(DayPageTest, CsvOfTheDayNamesItsTimeZoneAndKeepsFormulasText) {
    const auto csv = get("/employees/" + std::to_string(_ann) + "/day.csv?date=2024-05-01");
    ASSERT_TRUE(csv);
    ASSERT_EQ(csv->status, 200);
    EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_NE(csv->get_header_value("Content-Disposition").find("employee-1-2024-05-01.csv"),
              std::string::npos);
    const std::string& body = csv->body;
    EXPECT_EQ(
        body.rfind("kind,start,end,time_zone,seconds,work_session_id,application,title\r\n", 0),
        0u);
    for (const char* row : {
             "work_session,2024-05-01T09:00:00+02:00,2024-05-01T11:00:00+02:00,CEST UTC+02:00,"
             "600,1,,\r\n",
             "no_sign_of_life,2024-05-01T09:10:00+02:00,2024-05-01T11:00:00+02:00,CEST UTC+02:00,"
             "6600,1,,not counted as worked\r\n",
             "application,2024-05-01T09:00:00+02:00,2024-05-01T09:01:00+02:00,CEST UTC+02:00,60,"
             "1,editor,\"Budget <b>\"\"Q3\"\"</b>\"\r\n",
             "application,2024-05-01T09:01:01+02:00,2024-05-01T09:02:01+02:00,CEST UTC+02:00,60,"
             "1,editor,\"Budget, final\"\r\n",
             "application,2024-05-01T09:02:40+02:00,2024-05-01T09:03:00+02:00,CEST UTC+02:00,20,"
             "1,shell,'=cmd|' /C calc'!A0\r\n",
             "website,2024-05-01T09:03:30+02:00,2024-05-01T09:04:00+02:00,CEST UTC+02:00,30,1,,"
             "Inbox - Mail\r\n",
             "active,2024-05-01T09:02:00+02:00,2024-05-01T09:10:00+02:00,CEST UTC+02:00,480,1,,"
             "\r\n",
             "screenshot,2024-05-01T09:05:00+02:00,2024-05-01T09:05:00+02:00,CEST UTC+02:00,,1,,"
             "ss.webp\r\n",
         }) {
        EXPECT_NE(body.find(row), std::string::npos) << row << "\nin\n" << body;
    }
    EXPECT_EQ(body.find("Next day"), std::string::npos);
    EXPECT_EQ(body.find("Day before"), std::string::npos);

    // A zone whose name is only its offset ("-03"): the cell is the offset, written as it is;
    // only what a tracker sent is kept from being taken for a formula.
    const ScopedZone sao_paulo("America/Sao_Paulo");
    const auto there = get("/employees/" + std::to_string(_ann) + "/day.csv?date=2024-05-01");
    ASSERT_TRUE(there);
    EXPECT_NE(there->body.find("application,2024-05-01T04:00:00-03:00,2024-05-01T04:01:00-03:00,"
                               "UTC-03:00,60,1,editor,"),
              std::string::npos)
        << there->body;
    EXPECT_EQ(there->body.find("'-03"), std::string::npos);
    EXPECT_NE(there->body.find(",shell,'=cmd|' /C calc'!A0\r\n"), std::string::npos);
}

// Reads CSV as a spreadsheet does with the given separator: a '"' that opens a cell quotes it
// ("" inside is a quote), any other '"' is text; outside the quotes a line break ends the row.
std::vector<std::vector<std::string>> read_csv(std::string_view text, char separator) {
    std::vector<std::vector<std::string>> rows(1);
    std::string cell;
    bool quoted = false;
    bool cell_start = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool quote_follows = i + 1 < text.size() && text[i + 1] == '"';
        if (quoted) {
            if (c != '"')
                cell += c;
            else if (quote_follows)
                cell += text[++i];
            else
                quoted = false;
        } else if (c == '"' && cell_start) {
            quoted = true;
        } else if (c == separator || c == '\r' || c == '\n') {
            rows.back().push_back(std::exchange(cell, {}));
            if (c != separator) {
                if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
                rows.emplace_back();
            }
            cell_start = true;
            continue;
        } else {
            cell += c;
        }
        cell_start = false;
    }
    if (!cell.empty() || !rows.back().empty())
        rows.back().push_back(cell);
    if (rows.back().empty())
        rows.pop_back();
    return rows;
}

TEST_F(DayPageTest, CsvKeepsEveryTrackerTextFromFormulasWhateverTheSeparator) {
    struct Case {
        const char* application;
        const char* title;
        const char* application_cell;  // as read when split on ','
        const char* title_cell;
    };
    const Case cases[] = {
        {"shell", "x;=cmd|' /C calc'!A0", "shell", "x;'=cmd|' /C calc'!A0"},
        {"shell", "Budget\t+1", "shell", "Budget\t'+1"},
        {"shell", "a;b;-2", "shell", "a;b;'-2"},
        {"shell", "a;@SUM(A1)", "shell", "a;'@SUM(A1)"},
        {"shell", "x;\t=1", "shell", "x;'\t'=1"},
        {"shell", "x;\"=1\"", "shell", "x;'\"=1\""},
        {"shell", "a\n=1", "shell", "a\n'=1"},
        {"shell", "a\r\n+1", "shell", "a\r\n'+1"},
        {"shell", "x;\r=1", "shell", "x;'\r'=1"},
        {"shell", "-03", "shell", "'-03"},
        {"tool;=1", "Report", "tool;'=1", "Report"},
        // Ordinary titles stay as written.
        {"editor", "Budget; final", "editor", "Budget; final"},
        {"editor", "Report - draft", "editor", "Report - draft"},
        {"editor", "Q3 = done; 2 + 2", "editor", "Q3 = done; 2 + 2"},
        {"editor", "Inbox, 3 unread", "editor", "Inbox, 3 unread"},
        {"editor", "say \"hi\"", "editor", "say \"hi\""},
    };
    int64_t session = 0;
    {
        auto store = open_store();
        ASSERT_TRUE(store);
        session = store->create_session(_ann, 7, "2024-05-02 07:00:00");
        store->stop_session(_ann, session, "2024-05-02 08:00:00");
        ActivityUpload upload;
        int64_t minute = 1;
        for (const Case& c : cases) {
            const std::string at = "2024-05-02 07:" + std::string(minute < 10 ? "0" : "") +
                                   std::to_string(minute) + ":00";
            upload.applications.push_back(
                {minute, 7, _ann, session, c.application, c.title, 10, at});
            ++minute;
        }
        ASSERT_EQ(store->store_activity(upload, *store->find_employee(_ann), "2024-05-02 12:00:00")
                      .applications,
                  static_cast<int64_t>(std::size(cases)));
    }
    const auto csv = get("/employees/" + std::to_string(_ann) + "/day.csv?date=2024-05-02");
    ASSERT_TRUE(csv);
    ASSERT_EQ(csv->status, 200);

    for (const char separator : {',', ';', '\t'}) {
        SCOPED_TRACE(std::string("split on ") +
                     (separator == '\t' ? "tab" : std::string(1, separator)));
        for (const auto& row : read_csv(csv->body, separator)) {
            for (const std::string& cell : row) {
                EXPECT_TRUE(cell.empty() ||
                            std::string_view("=+-@\t\r").find(cell[0]) == std::string_view::npos)
                    << cell;
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> read;
    for (const auto& row : read_csv(csv->body, ',')) {
        ASSERT_EQ(row.size(), 8u);
        if (row[0] == "application" && row[5] == std::to_string(session))
            read.emplace_back(row[6], row[7]);
    }
    ASSERT_EQ(read.size(), std::size(cases));
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].first, cases[i].application_cell);
        EXPECT_EQ(read[i].second, cases[i].title_cell);
    }
}

TEST_F(DayPageTest, EveryEmployerAnswerSaysOnceNotToStoreIt) {
    const std::string day = "/employees/" + std::to_string(_ann) + "/day";
    for (const std::string& path : {std::string("/"), day, day + ".csv",
                                    std::string("/screenshots/1"), day + "?date=never"}) {
        const auto answer = get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->headers.count("Cache-Control"), 1u) << path;
        EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-store") << path;
    }
    const auto refused = _client->Get(day);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(refused->headers.count("Cache-Control"), 1u);
}

TEST_F(DayPageTest, NeedsTheEmployersLoginAKnownEmployeeAndAReadableDate) {
    const std::string path = "/employees/" + std::to_string(_ann) + "/day";
    for (const std::string& anonymous : {path, path + ".csv"}) {
        const auto refused = _client->Get(anonymous);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 401) << anonymous;
        EXPECT_EQ(refused->body.find("editor"), std::string::npos);
    }
    const std::pair<std::string, int> cases[] = {
        {path + "?date=2024-02-30", 400}, {path + ".csv?date=yesterday", 400},
        {"/employees/999/day", 404},      {"/employees/999/day.csv", 404},
        {path + "?date=2024-05-02", 200},
    };
    for (const auto& [request, status] : cases) {
        const auto answer = get(request);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, status) << request;
    }
    const auto empty_day = get(path + "?date=2024-05-03");
    ASSERT_TRUE(empty_day);
    EXPECT_NE(empty_day->body.find("id=\"total-applications\" data-seconds=\"0\""),
              std::string::npos);
    EXPECT_NE(empty_day->body.find("none on this day"), std::string::npos);
    // The day the clocks go forward names both offsets.
    const auto spring = get(path + "?date=2026-03-29");
    ASSERT_TRUE(spring);
    EXPECT_NE(spring->body.find("UTC+01:00 (CET), from 03:00 UTC+02:00 (CEST)"), std::string::npos);
}

}  // namespace
