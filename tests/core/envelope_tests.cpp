#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "net/envelope.h"

namespace {

using nlohmann::ordered_json;

TEST(Truthy, FollowsTheUsualFalsyValues) {
    for (const char* falsy : {"false", "null", "0", "0.0", "-0.0", R"("")", "[]", "{}"}) {
        EXPECT_FALSE(is_truthy(ordered_json::parse(falsy))) << falsy;
    }
    for (const char* truthy : {"true", "1", "-1", "0.1", "18446744073709551615", R"("false")",
                               R"("0")", R"(" ")", "[0]", "[false]", R"({"a":null})"}) {
        EXPECT_TRUE(is_truthy(ordered_json::parse(truthy))) << truthy;
    }
}

// How the callers apply each test to an answer: nullopt stands for an error.
bool truthy_status(const std::string& body) {
    const auto object = parse_json_object(body);
    return object && passes_truthy_status(*object);
}
std::optional<bool> status_not_false(const std::string& body) {
    const auto object = parse_json_object(body);
    if (!object)
        return std::nullopt;
    return passes_status_not_false(*object);
}
std::optional<bool> http_200_and_truthy(long code, const std::string& body) {
    const auto passed = passes_http_200_and_truthy(code, body);
    if (!passed) {
        EXPECT_EQ(passed.error().kind, HttpErrorKind::bad_answer);
        return std::nullopt;
    }
    return *passed;
}

TEST(SuccessTests, JudgeEachAnswerAsTheEnvelopeRulesSay) {
    struct Case {
        long code;
        std::string body;
        bool truthy;
        std::optional<bool> not_false;
        std::optional<bool> ok_and_truthy;
    };
    const auto error = std::nullopt;
    const std::vector<Case> cases = {
        {200, R"({"status":true,"message":"ok","data":{}})", true, true, true},
        {200, R"({"status":1})", true, true, true},
        {200, R"({"status":0})", false, true, false},
        {200, R"({"message":"no status here"})", false, true, false},
        {200, R"({"status":null})", false, true, false},
        {200, R"({"status":""})", false, true, false},
        {200, R"({"status":false,"message":"Invalid token"})", false, false, false},
        {200, R"({"status":"false"})", true, true, true},
        {200, R"({"status":"no"})", true, true, true},
        {500, R"({"status":true})", true, true, false},
        {401, R"({"status":false})", false, false, false},
        {201, R"({"status":true})", true, true, false},
        {200, "<html>Bad gateway</html>", false, error, error},
        {200, "", false, error, error},
        {200, "[1,2]", false, error, error},
        {200, R"("status")", false, error, error},
        {500, "Internal Server Error", false, error, error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.body);
        EXPECT_EQ(truthy_status(c.body), c.truthy);
        EXPECT_EQ(status_not_false(c.body), c.not_false);
        EXPECT_EQ(http_200_and_truthy(c.code, c.body), c.ok_and_truthy);
    }
}

TEST(SuccessTests, Http200LooksAtTheCodeAlone) {
    EXPECT_TRUE(passes_http_200(200));
    for (long code : {0L, 201L, 204L, 301L, 400L, 404L, 500L}) {
        EXPECT_FALSE(passes_http_200(code)) << code;
    }
}

TEST(ParseJsonObject, DecodesUtf8AndRejectsWhatIsNoObject) {
    const auto object = parse_json_object("{\"message\":\"Zo\u00eb \\u00e9\",\"status\":true}");
    ASSERT_TRUE(object);
    EXPECT_EQ((*object)["message"], "Zo\u00eb \u00e9");
    EXPECT_EQ(object->begin().key(), "message");  // order kept

    for (const std::string body : {"{\"message\":\"a\xff\"}", "{", "null", "42", "[]"}) {
        const auto rejected = parse_json_object(body);
        ASSERT_FALSE(rejected) << body;
        EXPECT_EQ(rejected.error().kind, HttpErrorKind::bad_answer);
        EXPECT_FALSE(rejected.error().message.empty());
    }
}

TEST(ParseJsonObject, DecodesTheAnswerByTheCharacterSetItNames) {
    // "Mot de passe erroné" with é as the one Latin-1 byte E9, and as UTF-8 C3 A9.
    const std::string latin1 = "{\"message\":\"erron\xe9\"}";
    const std::string utf8 = "{\"message\":\"erron\xc3\xa9\"}";
    struct Case {
        const char* content_type;
        std::string body;
    };
    const Case decoded[] = {
        {"application/json; charset=iso-8859-1", latin1},
        {"application/json;charset=\"ISO-8859-1\"", latin1},
        {"application/json; charset=latin1", latin1},
        {"application/json; charset=UTF-8", utf8},
        {"application/json", utf8},
        {"", utf8},
        {"text/plain; format=flowed; charset=\"utf-8\"", utf8},
    };
    for (const Case& answer : decoded) {
        SCOPED_TRACE(answer.content_type);
        const auto object = parse_json_object(HttpResponse{200, answer.body, answer.content_type});
        ASSERT_TRUE(object) << object.error().message;
        EXPECT_EQ((*object)["message"], "erron\xc3\xa9");
    }

    const Case refused[] = {
        {"application/json; charset=shift_jis", utf8},   // a set this program does not read
        {"application/json; charset=us-ascii", latin1},  // a byte that is no ASCII
        {"application/json", latin1},                    // Latin-1 not declared: not UTF-8
    };
    for (const Case& answer : refused) {
        SCOPED_TRACE(answer.content_type);
        const auto object = parse_json_object(HttpResponse{200, answer.body, answer.content_type});
        ASSERT_FALSE(object);
        EXPECT_EQ(object.error().kind, HttpErrorKind::bad_answer);
    }
    const auto unknown = parse_json_object(HttpResponse{200, utf8, "text/json; charset=koi8-r"});
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().message.find("koi8-r"), std::string::npos) << unknown.error().message;

    // The upload's test reads the answer the same way.
    const std::string accepted = "{\"status\":true,\"message\":\"re\xe7u\"}";
    EXPECT_TRUE(*passes_http_200_and_truthy(
        HttpResponse{200, accepted, "application/json; charset=iso-8859-1"}));
    EXPECT_FALSE(passes_http_200_and_truthy(HttpResponse{200, accepted, "application/json"}));
}

}  // namespace
