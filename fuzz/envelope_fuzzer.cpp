// The service's answers as the tracker reads them: the envelope, the success tests and the
// employee record stored from a login answer. What goes in comes out, or a clear error: a body
// that is a JSON object is read whole (each member as the harness reads it on its own, see
// json_members.h), any other is an error of kind bad_answer; the tests judge the status as the
// service's convention has it; the employee record is stored as sent or refused with the stored
// one left as it was.
#include <unistd.h>
#include <cstdint>
#include <filesystem>
#include <string>

#include "activity_rows.h"
#include "core/ui_bridge.h"
#include "json_members.h"
#include "login/loginController.h"
#include "net/envelope.h"
#include "net/service_settings.h"
#include "platform/data_protection.h"
#include "property.h"
#include "store/database.h"

namespace {

// Stands in for the user's key store: the harness is about the answer, not the protection.
class PlainProtection final : public DataProtection {
  public:
    Result<std::string> protect(std::string_view plain) override { return std::string(plain); }
    Result<std::string> unprotect(std::string_view stored) override { return std::string(stored); }
};

class SilentUi final : public UiBridge {
  public:
    void post(std::function<void()>, int) override {}
    void show_error(const std::string&, const std::string&) override {}
    void show_info(const std::string&, const std::string&) override {}
    void show_dashboard() override {}
    void show_login() override {}
};

const std::filesystem::path& database_path() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("envelope_fuzzer_" + std::to_string(getpid()) + ".db");
    return path;
}

LoginController& controller() {
    static PlainProtection protection;
    static SilentUi ui;
    static LoginController instance(ui, protection, ServiceSettings{}, database_path());
    static const bool removed_at_exit =
        std::atexit([] { std::filesystem::remove(database_path()); }) == 0;
    (void)removed_at_exit;
    return instance;
}

constexpr const char* kEmployeeMembers[] = {"id",
                                            "name",
                                            "email",
                                            "company_id",
                                            "active_token",
                                            "toddays_worked_time",
                                            "toddays_active_time",
                                            "toddays_inactive_time",
                                            "task_note"};

DbRow stored_employee() {
    Database db(database_path());
    const auto rows = db.fetch_all(
        "SELECT id, name, email, company_id, active_token, toddays_worked_time, "
        "toddays_active_time, toddays_inactive_time, task_note FROM employee");
    require(rows.size() == 1, "one employee is stored");
    return rows.front();
}

// A falsy status as the service's convention has it: false, null, 0, "", [] and {}.
bool falsy(const nlohmann::ordered_json& status) {
    return status.is_null() || status == false || (status.is_number() && status == 0) ||
           status == "" || ((status.is_array() || status.is_object()) && status.empty());
}

// Whether the record is one the tracker can store: every member there, a whole-number id, the
// token a text or nothing.
bool storable(const nlohmann::ordered_json& record) {
    if (!record.is_object())
        return false;
    for (const char* member : kEmployeeMembers) {
        if (!record.contains(member))
            return false;
    }
    return fits_int64(record["id"]) &&
           (record["active_token"].is_null() || record["active_token"].is_string());
}

// Whether a number sent is this whole number (an unsigned one compared as such, not wrapped).
bool same_number(const nlohmann::ordered_json& sent, int64_t stored) {
    if (sent.is_number_unsigned())
        return stored >= 0 && static_cast<uint64_t>(stored) == sent.get<uint64_t>();
    if (sent.is_number_integer())
        return sent.get<int64_t>() == stored;
    return sent.is_number() && sent.get<double>() == static_cast<double>(stored);
}

// The value stored for a member is the one sent: texts and whole numbers as they were, never
// another whole number.
void require_stored_as_sent(const nlohmann::ordered_json& sent, const DbValue& stored,
                            const char* member) {
    const std::string what = std::string("the employee's ") + member + " is stored as sent";
    if (sent.is_null()) {
        require(std::holds_alternative<DbNull>(stored), what);
    } else if (sent.is_string() && std::string(member) != "company_id") {
        const auto* text = std::get_if<std::string>(&stored);
        require(text != nullptr && *text == sent.get<std::string>(), what);
    } else if (fits_int64(sent)) {
        const auto* integer = std::get_if<int64_t>(&stored);
        require(integer != nullptr ? *integer == sent.get<int64_t>()
                                   : std::holds_alternative<std::string>(stored),
                what);
    } else if (const auto* integer = std::get_if<int64_t>(&stored)) {
        // A number the store cannot hold whole must not turn into another one.
        require(!sent.is_number() || same_number(sent, *integer),
                what + ", not as " + std::to_string(*integer));
    }
}

void check_employee_record(const nlohmann::ordered_json& record) {
    // A stored employee first, so that a refusal can be seen to keep it.
    const nlohmann::ordered_json previous = {{"id", 41},
                                             {"name", "Earlier Employee"},
                                             {"email", "earlier@example.test"},
                                             {"company_id", 3},
                                             {"active_token", "earlier token"},
                                             {"toddays_worked_time", "00:00:00"},
                                             {"toddays_active_time", "00:00:00"},
                                             {"toddays_inactive_time", "00:00:00"},
                                             {"task_note", ""}};
    require(static_cast<bool>(controller().employee_local_save(previous)),
            "a plain employee record is stored");
    const DbRow before = stored_employee();

    const Status<> saved = controller().employee_local_save(record);
    if (!storable(record)) {
        require(!saved && !saved.error().message.empty(),
                "a record the tracker cannot store is refused with a reason: " + record.dump());
        require(stored_employee() == before,
                "a refused record leaves the stored employee as it was");
        return;
    }
    require(static_cast<bool>(saved), "a complete record is stored, not refused with: " +
                                          (saved ? std::string() : saved.error().message));
    const DbRow after = stored_employee();
    for (size_t i = 0; i < std::size(kEmployeeMembers); ++i)
        require_stored_as_sent(record[kEmployeeMembers[i]], after[i], kEmployeeMembers[i]);
}

// The object the members make: each name once, where it first stands, with the value it was
// given last; a text as the harness decoded it, any other value as its own JSON text reads.
nlohmann::ordered_json expected_object(const std::vector<JsonMember>& members) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const JsonMember& member : members) {
        object[member.name] = member.decoded ? nlohmann::ordered_json(*member.decoded)
                                             : nlohmann::ordered_json::parse(member.value_text);
    }
    return object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto object = parse_json_object(body);
    const auto members = JsonMemberReader(body).members();
    require(static_cast<bool>(object) == static_cast<bool>(members),
            "the body is read exactly when it is one JSON object");
    const auto judged = passes_http_200_and_truthy(200, body);
    require(static_cast<bool>(object) == static_cast<bool>(judged),
            "the body is judged as an answer exactly when it is read as one");
    if (!object) {
        require(object.error().kind == HttpErrorKind::bad_answer && !object.error().message.empty(),
                "a body that is no JSON object is a bad answer with a message");
        return 0;
    }
    require(object->is_object(), "what is read is an object");
    require(*object == expected_object(*members),
            "the object read is the object sent: " + object->dump());

    const auto status = object->find("status");
    const bool truthy = status != object->end() && !falsy(*status);
    require(passes_truthy_status(*object) == truthy, "a truthy status passes, any other not");
    require(*judged == truthy, "an answer of code 200 passes by its status alone");
    require(!*passes_http_200_and_truthy(500, body), "an answer of another code never passes");
    require(passes_status_not_false(*object) == !(status != object->end() && *status == false),
            "only a status of false fails the lenient test");

    const auto record = object->find("data");
    if (record != object->end() && record->is_object())
        check_employee_record(*record);
    return 0;
}
