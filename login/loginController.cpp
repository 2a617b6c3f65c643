#include "login/loginController.h"

#include <exception>
#include <limits>
#include <thread>

#include "core/ui_bridge.h"
#include "net/envelope.h"
#include "net/http_client.h"
#include "platform/data_protection.h"
#include "store/database.h"
#include "store/db_init.h"

namespace {

// The employee record's members, in the order of the table's columns.
constexpr const char* kEmployeeMembers[] = {"id",
                                            "name",
                                            "email",
                                            "company_id",
                                            "active_token",
                                            "toddays_worked_time",
                                            "toddays_active_time",
                                            "toddays_inactive_time",
                                            "task_note"};

// A whole number beyond int64_t (JSON allows up to 2^64 - 1) is kept as a real number rather
// than wrapped into another whole number: an id of 2^64 - 1 must not become -1.
bool fits_int64(const nlohmann::ordered_json& value) {
    return value.is_number_integer() &&
           !(value.is_number_unsigned() &&
             value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
}

DbValue to_db_value(const nlohmann::ordered_json& value) {
    if (value.is_null())
        return DbNull{};
    if (fits_int64(value))
        return value.get<int64_t>();
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_boolean())
        return int64_t{value.get<bool>() ? 1 : 0};
    return value.dump();
}

// The "Login Failed" text: the service's message, or nothing when it sent none.
std::string refusal_text(const nlohmann::ordered_json& answer) {
    const auto message = answer.find("message");
    if (message == answer.end() || message->is_null())
        return {};
    return message->is_string() ? message->get<std::string>() : message->dump();
}

}  // namespace

LoginController::LoginController(UiBridge& ui, DataProtection& protection, ServiceSettings service,
                                 std::filesystem::path db_path)
    : _ui(ui), _protection(protection), _service(std::move(service)), _db_path(std::move(db_path)) {
    init_db(_db_path);
}

void LoginController::api_login(std::string username, std::string password) {
    std::thread([this, username = std::move(username), password = std::move(password)] {
        _api_login_thread(username, password);
    }).detach();
}

void LoginController::_api_login_thread(const std::string& username, const std::string& password) {
    const auto show_error = [this](const std::string& text) {
        _ui.post([this, text] { _ui.show_error("Error", text); }, 0);
    };
    try {
        nlohmann::ordered_json body;
        body["email"] = username;
        body["password"] = password;
        const HttpResult answer =
            HttpClient(_service).post_json(endpoint_url(_service, "/login"), body);
        if (!answer)
            return show_error(answer.error().message);

        const auto envelope = parse_json_object(*answer);
        if (!envelope)
            return show_error(envelope.error().message);
        const auto status = envelope->find("status");
        if (status == envelope->end())
            return show_error("The service's answer has no status.");

        if (!is_truthy(*status)) {
            const std::string text = refusal_text(*envelope);
            _ui.post([this, text] { _ui.show_error("Login Failed", text); }, 0);
            return;
        }
        const auto data = envelope->find("data");
        if (data == envelope->end())
            return show_error("The service's answer has no data.");
        if (const Status<> saved = employee_local_save(*data); !saved) {
            return show_error(saved.error().message);
        }
        // The row is committed before the dashboard, which reads it, is built.
        _ui.post([this] { go_to_dashboard(); }, 0);
    } catch (const std::exception& error) {
        show_error(error.what());
    }
}

Status<> LoginController::employee_local_save(const nlohmann::ordered_json& emp_data) {
    if (!emp_data.is_object())
        return Error{"The employee record is not an object."};
    std::vector<DbValue> values;
    for (const char* member : kEmployeeMembers) {
        const auto value = emp_data.find(member);
        if (value == emp_data.end()) {
            return Error{std::string("The employee record has no ") + member + "."};
        }
        values.push_back(to_db_value(*value));
    }
    if (!std::holds_alternative<int64_t>(values[0])) {
        return Error{"The employee record's id is not a whole number."};
    }
    DbValue& token = values[4];
    if (!is_null(token)) {
        const auto* plain = std::get_if<std::string>(&token);
        if (plain == nullptr)
            return Error{"The employee record's token is not a text."};
        Result<std::string> protected_token = _protection.protect(*plain);
        if (!protected_token)
            return Error{"Cannot protect the token: " + protected_token.error().message};
        token = std::move(*protected_token);
    }
    try {
        Database db(_db_path);
        Transaction transaction(db);
        db.execute("DELETE FROM employee");
        db.execute(
            "INSERT INTO employee (id, name, email, company_id, active_token, toddays_worked_time, "
            "toddays_active_time, toddays_inactive_time, task_note) VALUES (?, ?, ?, ?, ?, ?, ?, "
            "?, ?)",
            values);
        transaction.commit();
    } catch (const DbError& error) {
        return Error{std::string("Cannot store the employee: ") + error.what()};
    }
    return Ok{};
}

bool LoginController::login_status_check() {
    try {
        return _check_stored_login();
    } catch (...) {
        return false;
    }
}

bool LoginController::_check_stored_login() {
    std::optional<DbRow> row;
    {
        Database db(_db_path);
        row = db.fetch_one("SELECT * FROM employee ORDER BY id DESC LIMIT 1");
    }
    if (!row || row->size() < 5)
        return false;
    const std::optional<int64_t> id = as_int((*row)[0]);
    if (!id)
        return false;

    std::optional<std::string> token;
    if (const auto stored = as_text((*row)[4])) {
        Result<std::string> plain = _protection.unprotect(*stored);
        if (!plain)
            return false;
        token = std::move(*plain);
    }
    // The window shows only once this has ended, so it is bounded as a whole: a service that
    // takes the connection and never answers (or answers a byte at a time) cannot keep the
    // window away for longer than the start-up bound.
    const HttpClient client(_service, _service.startup_check_timeout);
    const HttpResult answer = client.post_form(endpoint_url(_service, "/login-check"),
                                               {{"id", std::to_string(*id)}, {"token", token}});
    if (!answer)
        return false;
    const auto envelope = parse_json_object(*answer);
    if (!envelope)
        return false;
    const auto status = envelope->find("status");
    return status != envelope->end() && is_truthy(*status);
}

void LoginController::go_to_dashboard() {
    _ui.show_dashboard();
}
