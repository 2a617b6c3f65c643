// Employees and their tokens.
#include "service/service_store.h"

#include "core/clock.h"
#include "service/passwords.h"
#include "service/store_rows.h"
#include "service/store_writer.h"

using namespace store_rows;

namespace {

// Compared against when the address is unknown, so that a wrong address costs as long as a
// wrong password and the answer time does not tell which addresses exist.
const std::string& decoy_hash() {
    static const std::string hash = [] {
        auto made = hash_password("decoy password, never valid");
        return made ? *made : std::string();
    }();
    return hash;
}

}  // namespace

Result<int64_t> ServiceStore::upsert_employee(const NewEmployee& employee) {
    if (employee.email.empty() || employee.password.empty() || employee.name.empty()) {
        return Error{"e-mail address, password and name must not be empty"};
    }
    auto hash = hash_password(employee.password);
    if (!hash)
        return hash.error();
    try {
        const SqlHandle connection = connect();
        SqlConnection& db = *connection;
        SqlTransaction transaction(db);
        int64_t id = 0;
        const auto existing = db.fetch_one(
            "SELECT id, password_hash FROM employees WHERE email = ?", {employee.email});
        if (existing) {
            id = as_int((*existing)[0]).value_or(0);
            db.execute(
                "UPDATE employees SET company_id = ?, name = ?, password_hash = ?, task_note = ? "
                "WHERE id = ?",
                {employee.company_id, employee.name, *hash, value_of(employee.task_note), id});
            if (!verify_password(text_or_empty((*existing)[1]), employee.password)) {
                db.execute("DELETE FROM tokens WHERE employee_id = ?", {id});
            }
        } else {
            const auto inserted = db.fetch_one(
                "INSERT INTO employees (company_id, name, email, password_hash, task_note) "
                "VALUES (?, ?, ?, ?, ?) RETURNING id",
                {employee.company_id, employee.name, employee.email, *hash,
                 value_of(employee.task_note)});
            id = inserted_id(inserted);
        }
        transaction.commit();
        return id;
    } catch (const DbError& failure) {
        return Error{std::string("cannot save the employee: ") + failure.what()};
    }
}

std::optional<EmployeeRecord> ServiceStore::find_employee(int64_t id) {
    const SqlHandle connection = connect();
    SqlConnection& db = *connection;
    const auto row = db.fetch_one(
        std::string("SELECT ") + EMPLOYEE_COLUMNS + " FROM employees WHERE id = ?", {id});
    if (!row)
        return std::nullopt;
    return employee_from(*row);
}

std::optional<EmployeeRecord> ServiceStore::check_credentials(const std::string& email,
                                                              const std::string& password) {
    std::optional<DbRow> row;
    {
        const SqlHandle connection = connect();
        SqlConnection& db = *connection;
        row = db.fetch_one(std::string("SELECT ") + EMPLOYEE_COLUMNS +
                               ", password_hash FROM employees WHERE email = ?",
                           {email});
    }
    if (!row) {
        verify_password(decoy_hash(), password);
        return std::nullopt;
    }
    if (!verify_password(text_or_empty((*row)[5]), password))
        return std::nullopt;
    return employee_from(*row);
}

std::string ServiceStore::issue_token(int64_t employee_id, UtcTime now) {
    std::string token = new_token();
    const std::string now_text = format_utc_timestamp(now);
    const SqlHandle connection = connect();
    SqlConnection& db = *connection;
    SqlTransaction transaction(db);
    // Tokens that can no longer be used are of no use to keep.
    db.execute("DELETE FROM tokens WHERE last_used_at < ?",
               {format_utc_timestamp(now - TOKEN_IDLE_LIMIT)});
    db.execute(
        "INSERT INTO tokens (token_hash, employee_id, created_at, last_used_at) "
        "VALUES (?, ?, ?, ?)",
        {token_digest(token), employee_id, now_text, now_text});
    transaction.commit();
    return token;
}

bool ServiceStore::token_valid(int64_t employee_id, const std::string& token, UtcTime now) {
    if (token.empty())
        return false;
    return _writer->token_uses.use(*_connector, employee_id, token, now);
}
