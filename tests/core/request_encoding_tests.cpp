#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/request_encoding.h"
#include "net/service_settings.h"

namespace {

using nlohmann::ordered_json;

TEST(JsonBody, KeepsMemberOrderAndTypesAndEscapesNonAscii) {
    ordered_json body;
    body["token"] = "t0k";
    body["employee_id"] = 7;
    body["title"] = "Caf\u00e9 \u2013 na\u00efve \U0001F600";
    body["task"] = nullptr;
    body["apps"] = ordered_json::array({ordered_json{{"zeta", 1}, {"alpha", 0.5}}});
    EXPECT_EQ(encode_json_body(body),
              R"({"token":"t0k","employee_id":7,)"
              R"("title":"Caf\u00e9 \u2013 na\u00efve \ud83d\ude00","task":null,)"
              R"("apps":[{"zeta":1,"alpha":0.5}]})");
}

TEST(JsonBody, InvalidUtf8BecomesAReplacementCharacterNotAFailure) {
    const ordered_json body = {{"title", std::string("a\xff"
                                                     "b")}};
    EXPECT_EQ(encode_json_body(body), R"({"title":"a\ufffdb"})");
}

TEST(FormBody, EncodesEachValueAsUtf8PercentEscapesWithPlusForSpace) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a b", "a+b"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"x@y.com", "x%40y.com"},
        {"&=+%", "%26%3D%2B%25"},
        {"*/?#!'()", "%2A%2F%3F%23%21%27%28%29"},
        {"Zo\u00eb \u20ac", "Zo%C3%AB+%E2%82%AC"},
        {"line\r\nnext", "line%0D%0Anext"},
        {"", ""},
    };
    for (const auto& [value, encoded] : cases) {
        EXPECT_EQ(encode_form({{"v", value}}), "v=" + encoded) << value;
    }
    EXPECT_EQ(encode_form({{"full name", "x"}}), "full+name=x");
}

TEST(FormBody, KeepsFieldOrderAndLeavesNullFieldsOut) {
    EXPECT_EQ(
        encode_form({{"token", "abc"}, {"name", std::nullopt}, {"company_id", "12"}, {"note", ""}}),
        "token=abc&company_id=12&note=");
    EXPECT_EQ(encode_form({{"first", std::nullopt}, {"second", "2"}}), "second=2");
    EXPECT_EQ(encode_form({{"only", std::nullopt}}), "");
}

TEST(FileName, IsTheLastComponentAfterEitherKindOfSlash) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/ann/VeltraTracker/screenshots/ss_1.webp", "ss_1.webp"},
        {"C:\\Users\\ann\\VeltraTracker\\screenshots\\ss_2.webp", "ss_2.webp"},
        {"C:\\Users\\ann/VeltraTracker\\ss_3.webp", "ss_3.webp"},
        {"shots/dir\\ss_4.webp", "ss_4.webp"},
        {"ss_5.webp", "ss_5.webp"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(file_name_of(path), name) << path;
}

TEST(EndpointUrl, JoinsBaseAndPathWithExactlyOneSlash) {
    for (const std::string base : {"https://h.example/api", "https://h.example/api/"}) {
        ServiceSettings settings;
        settings.api_url = base;
        EXPECT_EQ(endpoint_url(settings, "/login"), "https://h.example/api/login");
        EXPECT_EQ(endpoint_url(settings, "login"), "https://h.example/api/login");
        EXPECT_EQ(endpoint_url(settings, "/work-session/create"),
                  "https://h.example/api/work-session/create");
    }
}

}  // namespace
