// The service over real HTTPS on 127.0.0.1 with the test CA, a real database in a temporary
// folder, and a clock the tests set.
#include "tests/service/service_api_fixture.h"

namespace {

TEST_F(ServiceApiTest, LoginAnswersTheRecordAndRefusesWhatItMust) {
    struct Case {
        const char* name;
        std::string body;
        int status;
        const char* message;  // null: any text
    };
    const Case refused[] = {
        {"wrong password", R"({"email":"ann@example.com","password":"wrong horse"})", 401,
         "Invalid email or password"},
        {"unknown address", R"({"email":"eve@example.com","password":"right horse"})", 401,
         "Invalid email or password"},
        {"not JSON", "email=ann@example.com", 400, nullptr},
        {"not an object", R"(["ann@example.com","right horse"])", 400, nullptr},
        {"password missing", R"({"email":"ann@example.com"})", 400, nullptr},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const Answer answer = post_raw("/api/login", c.body, "application/json");
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body.value("status", true), false);
        ASSERT_TRUE(answer.body.contains("message") && answer.body["message"].is_string());
        if (c.message)
            EXPECT_EQ(answer.body["message"], c.message);
    }

    // The address matches whatever its case, as people type it.
    const Answer answer =
        post_json("/api/login", {{"email", "Ann@Example.com"}, {"password", "right horse"}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body["status"], true);
    EXPECT_EQ(answer.body["message"], "Login successful");
    const json& data = answer.body["data"];
    const std::vector<std::string> members{"id",
                                           "name",
                                           "email",
                                           "company_id",
                                           "active_token",
                                           "toddays_worked_time",
                                           "toddays_active_time",
                                           "toddays_inactive_time",
                                           "task_note"};
    std::vector<std::string> got;
    for (const auto& item : data.items())
        got.push_back(item.key());
    EXPECT_EQ(got, members);
    EXPECT_EQ(data["id"], _ann);
    EXPECT_EQ(data["name"], "Ann <b>Admin</b>");
    EXPECT_EQ(data["email"], "ann@example.com");
    EXPECT_EQ(data["company_id"], 7);
    EXPECT_EQ(data["task_note"], "Write the report");
    EXPECT_EQ(data["toddays_worked_time"], "00:00:00");
    ASSERT_TRUE(data["active_token"].is_string());
    EXPECT_EQ(data["active_token"].get<std::string>().size(), 64u);

    // No task note is sent as null, and each login has a token of its own.
    const json bob = login_data("bob@example.com", "bobs secret");
    EXPECT_TRUE(bob["task_note"].is_null());
    EXPECT_NE(bob["active_token"], data["active_token"]);
}

TEST_F(ServiceApiTest, LoginCheckAcceptsOnlyTheEmployeesOwnToken) {
    const std::string ann_token = login_data("ann@example.com", "right horse")["active_token"];
    const std::string bob_token = login_data("bob@example.com", "bobs secret")["active_token"];
    struct Case {
        const char* name;
        httplib::Params fields;
        bool accepted;
    };
    const Case cases[] = {
        {"own token", {{"id", std::to_string(_ann)}, {"token", ann_token}}, true},
        {"earlier token still valid", {{"id", std::to_string(_bob)}, {"token", bob_token}}, true},
        {"wrong token", {{"id", std::to_string(_ann)}, {"token", std::string(64, 'a')}}, false},
        {"someone else's token", {{"id", std::to_string(_bob)}, {"token", ann_token}}, false},
        {"no token", {{"id", std::to_string(_ann)}}, false},
        {"no id", {{"token", ann_token}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = post_form("/api/login-check", c.fields);
        EXPECT_EQ(answer.status, c.accepted ? 200 : 401);
        EXPECT_EQ(answer.body.value("status", !c.accepted), c.accepted);
    }

    // Only a digest is kept: the plain token appears nowhere in the database files.
    for (const auto& entry : fs::directory_iterator(_home.path())) {
        if (!entry.is_regular_file())
            continue;
        const std::string bytes = read_file(entry.path());
        EXPECT_EQ(bytes.find(ann_token), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("right horse"), std::string::npos) << entry.path();
    }
}

TEST_F(ServiceApiTest, WorkSessionsNeedTheTokenAndBelongToTheirEmployee) {
    const std::string ann = login_data("ann@example.com", "right horse")["active_token"];
    const std::string bob = login_data("bob@example.com", "bobs secret")["active_token"];

    const Answer refused =
        post_form("/api/work-session/create", {{"employee_id", std::to_string(_ann)},
                                               {"company_id", "7"},
                                               {"active_token", bob},
                                               {"session_start", "2024-05-01 09:00:00"}});
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, json({{"status", false}, {"message", "Unauthorized"}}));

    // Written as the tracker's encoder writes it: the space of the time as a plus sign.
    const Answer created =
        post_raw("/api/work-session/create",
                 "employee_id=" + std::to_string(_ann) + "&company_id=7&active_token=" + ann +
                     "&session_start=2024-05-01+09%3A00%3A00",
                 "application/x-www-form-urlencoded");
    ASSERT_EQ(created.status, 200) << created.body.dump();
    EXPECT_EQ(created.body["status"], true);
    EXPECT_EQ(created.body["message"], "Work session started");
    const int64_t session = created.body["data"]["id"];

    const Answer bad_time =
        post_form("/api/work-session/create", {{"employee_id", std::to_string(_ann)},
                                               {"company_id", "7"},
                                               {"active_token", ann},
                                               {"session_start", "yesterday"}});
    EXPECT_EQ(bad_time.status, 400);
    EXPECT_EQ(bad_time.body["status"], false);

    struct Case {
        const char* name;
        int64_t employee;
        int64_t session;
        std::string token;
        int status;
    };
    const Case stops[] = {
        {"bad token", _ann, session, std::string(64, '0'), 401},
        {"another employee's session", _bob, session, bob, 404},
        {"unknown session", _ann, session + 100, ann, 404},
        {"own session", _ann, session, ann, 200},
        {"stopped again", _ann, session, ann, 200},
    };
    for (const Case& c : stops) {
        SCOPED_TRACE(c.name);
        const Answer answer = stop_session(c.employee, c.session, c.token, "2024-05-01 10:00:00");
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body.value("status", c.status != 200), c.status == 200);
        if (c.status == 200)
            EXPECT_EQ(answer.body["message"], "Work session stopped");
        if (c.status == 401)
            EXPECT_EQ(answer.body["message"], "Unauthorized");
    }
}

TEST_F(ServiceApiTest, ActivityIsStoredOnceAndSummarisedAtTheNextLogin) {
    const std::string token = login_data("ann@example.com", "right horse")["active_token"];
    // Today (UTC) is 2024-05-01 and it is 12:00. Sessions: one from yesterday, one closed hour,
    // and one still open.
    const int64_t overnight = start_session(_ann, token, "2024-04-30 23:00:00");
    ASSERT_EQ(stop_session(_ann, overnight, token, "2024-05-01 00:30:00").status, 200);
    const int64_t morning = start_session(_ann, token, "2024-05-01 10:00:00");
    ASSERT_EQ(stop_session(_ann, morning, token, "2024-05-01 11:00:00").status, 200);
    const int64_t open = start_session(_ann, token, "2024-05-01 11:30:00");

    // Ticks received yesterday do not count today.
    _clock.set(utc("2024-04-30 23:10:00"));
    const json yesterday =
        activity_document(token, overnight, json::array(), json::array(),
                          {{40, 7, _ann, overnight, "ACTIVE", 100, "2024-04-30 23:09:58"}});
    ASSERT_EQ(post_json("/api/upload/employee-activity", yesterday).status, 200);
    _clock.set(utc("2024-05-01 12:00:00"));

    const json first =
        activity_document(token, open,
                          {{1, 7, _ann, open, "editor", "notes.txt", 12, "2024-05-01 11:31:00"},
                           {2, 7, _ann, open, nullptr, "Untitled", 3, "2024-05-01 11:32:00"}},
                          {{1, 7, _ann, open, "example.org", 5, "2024-05-01 11:33:00"}},
                          {{90, 7, _ann, open, "ACTIVE", 30, "2024-05-01 11:59:58"},
                           {89, 7, _ann, open, "INACTIVE", 15, "2024-05-01 11:59:56"}});
    const json stored = {
        {"applications", 2}, {"websites", 1}, {"activities", 2}, {"duplicates", 0}, {"ignored", 0}};
    const json repeated = {
        {"applications", 0}, {"websites", 0}, {"activities", 0}, {"duplicates", 5}, {"ignored", 0}};
    Answer answer = post_json("/api/upload/employee-activity", first);
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    EXPECT_EQ(answer.body["status"], true);
    EXPECT_EQ(answer.body["data"], stored);
    answer = post_json("/api/upload/employee-activity", first);  // the answer was lost, say
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body["data"], repeated);

    // Refused documents store nothing, not even their valid rows.
    const json new_app = {3, 7, _ann, open, "shell", "make", 4, "2024-05-01 11:40:00"};
    const json more_ticks = {95, 7, _ann, open, "ACTIVE", 5, "2024-05-01 12:00:00"};
    struct Case {
        const char* name;
        json document;
        int status;
    };
    json wrong_arity =
        activity_document(token, open, {new_app, {4, 7, _ann}}, json::array(), json::array());
    json text_id = activity_document(token, open, {new_app}, json::array(),
                                     {{"95", 7, _ann, open, "ACTIVE", 5, nullptr}});
    json no_websites = activity_document(token, open, {new_app}, json::array(), json::array());
    no_websites.erase("websites");
    json other_token =
        activity_document(std::string(64, 'f'), open, {new_app}, json::array(), json::array());
    const Case refused[] = {
        {"row of the wrong length", wrong_arity, 400},
        {"id given as text", text_id, 400},
        {"websites missing", no_websites, 400},
        {"not an object", json::array({1, 2}), 400},
        {"wrong token", other_token, 401},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const Answer refusal = post_json("/api/upload/employee-activity", c.document);
        EXPECT_EQ(refusal.status, c.status);
        EXPECT_EQ(refusal.body.value("status", true), false);
    }

    // The next round: one new row, one row already seen, one new group of ticks.
    answer = post_json("/api/upload/employee-activity",
                       activity_document(token, open, {new_app, first["applications"][0]},
                                         json::array(), {more_ticks}));
    EXPECT_EQ(answer.body["data"], json({{"applications", 1},
                                         {"websites", 0},
                                         {"activities", 1},
                                         {"duplicates", 1},
                                         {"ignored", 0}}));

    // A tick is one 2-second sample: (30 + 5) ticks active, 15 inactive. Worked: the closed hour,
    // for which nothing arrived, from start to Stop; none of yesterday's session, whose last
    // sign of life came at 23:09:58; and of the open one only where its rows say it was tracked,
    // as they lie minutes apart: 24 + 6 + 10 + 8 s of segments and the last 100 s of ticks.
    const json data = login_data("ann@example.com", "right horse");
    EXPECT_EQ(data["toddays_worked_time"], "01:02:28");
    EXPECT_EQ(data["toddays_active_time"], "00:01:10");
    EXPECT_EQ(data["toddays_inactive_time"], "00:00:30");
}

TEST_F(ServiceApiTest, ScreenshotIsStoredOnceUnderANameOfTheServicesOwn) {
    const std::string ann = login_data("ann@example.com", "right horse")["active_token"];
    const std::string bob = login_data("bob@example.com", "bobs secret")["active_token"];
    const int64_t session = start_session(_ann, ann, "2024-05-01 11:00:00");
    const int64_t bobs_session = start_session(_bob, bob, "2024-05-01 11:00:00");
    const std::string photo = webp_bytes('x');
    const auto upload = [&](int64_t employee, int64_t work_session, std::string bytes,
                            const std::string& name = "../../escape.webp") {
        return post_multipart({{"employee_id", std::to_string(employee), "", ""},
                               {"company_id", "7", "", ""},
                               {"work_session_id", std::to_string(work_session), "", ""},
                               {"capture_time", "2024-05-01 11:05:00", "", ""},
                               {"photo", std::move(bytes), name, "image/webp"}});
    };

    for (int attempt = 0; attempt < 2; ++attempt) {
        const Answer answer = upload(_ann, session, photo);
        EXPECT_EQ(answer.status, 200) << answer.body.dump();
        EXPECT_EQ(answer.body["status"], true);
    }

    struct Case {
        const char* name;
        Answer answer;
        int status;
    };
    const Case refused[] = {
        {"not WebP", upload(_ann, session, "\x89PNG\r\n\x1a\n and more bytes", "ss_2.webp"), 400},
        {"unknown employee", upload(_ann + _bob + 10, session, photo, "ss_3.webp"), 404},
        {"another employee's session", upload(_ann, bobs_session, photo, "ss_4.webp"), 404},
        {"no file part",
         post_multipart({{"employee_id", std::to_string(_ann), "", ""},
                         {"company_id", "7", "", ""},
                         {"work_session_id", std::to_string(session), "", ""},
                         {"capture_time", "2024-05-01 11:05:00", "", ""}}),
         400},
        {"not multipart",
         post_form("/api/screenshot/upload", {{"employee_id", std::to_string(_ann)}}), 400},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.answer.status, c.status);
        EXPECT_EQ(c.answer.body.value("status", true), false);
    }

    // One file, named by the service; the client's name went nowhere near a path.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(_home.path() / "screenshots")) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().find("escape"), std::string::npos);
    EXPECT_FALSE(fs::exists(_home.path().parent_path() / "escape.webp"));
    EXPECT_EQ(read_file(files[0]), photo);

    const auto served = _employer_client->Get("/screenshots/1");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, photo);
}

TEST_F(ServiceApiTest, HomePageShowsWhatArrivedWithStoredTextEscaped) {
    const std::string token = login_data("ann@example.com", "right horse")["active_token"];
    const int64_t session = start_session(_ann, token, "2024-05-01 11:00:00");
    const json document = activity_document(
        token, session,
        {{1, 7, _ann, session, "browser", "<script>alert('hi')</script> & more", 6,
          "2024-05-01 11:01:00"}},
        {{1, 7, _ann, session, "<img src=x onerror=alert(1)>", 2, "2024-05-01 11:02:00"}},
        json::array());
    ASSERT_EQ(post_json("/api/upload/employee-activity", document).status, 200);

    const auto page = _employer_client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type").rfind("text/html", 0), 0u);
    const std::string& html = page->body;
    EXPECT_NE(html.find("&lt;script&gt;alert(&#39;hi&#39;)&lt;/script&gt; &amp; more"),
              std::string::npos);
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(html.find("Ann &lt;b&gt;Admin&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("2024-05-01 11:00:00"), std::string::npos);  // the session

    // Anything else answers 404 in the envelope.
    for (const auto& result : {_employer_client->Get("/nowhere"), _client->Get("/api/login"),
                               _client->Post("/api/nowhere", "{}", "application/json")}) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404);
        EXPECT_EQ(json::parse(result->body, nullptr, false),
                  json({{"status", false}, {"message", "Not found"}}));
    }
}

}  // namespace
