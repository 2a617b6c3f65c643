// Reads service_load's acknowledgement log and checks that every row the service answered 200
// for is in its store: each session started, each Stop's end, each application and website row,
// each tick group, each screenshot's row with its file of the right size. Meant for after the
// service was killed and started again.
//
// usage: service_load_verify --data DIR --acks FILE
// Prints the count per kind and the first rows missing; exits 1 when any is missing.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "store/database.h"

namespace fs = std::filesystem;

namespace {

constexpr int SHOWN_MISSING = 20;

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    return fields;
}

int64_t number(const std::string& text) {
    return std::stoll(text);
}

// Whether the acknowledged row is there; `fields` as service_load writes them.
bool present(Database& db, const fs::path& screenshots, const std::vector<std::string>& f) {
    const std::string& kind = f.at(0);
    const int64_t employee = number(f.at(1)), session = number(f.at(2));
    if (kind == "session") {
        return db
            .fetch_one(
                "SELECT 1 FROM work_sessions WHERE id = ? AND employee_id = ? AND "
                "start_time = ?",
                {session, employee, f.at(3)})
            .has_value();
    }
    if (kind == "stop") {
        return db
            .fetch_one(
                "SELECT 1 FROM work_sessions WHERE id = ? AND employee_id = ? AND "
                "end_time = ? AND ended_by = 'stop'",
                {session, employee, f.at(3)})
            .has_value();
    }
    if (kind == "application" || kind == "website") {
        const std::string table = kind == "application" ? "application_usages" : "website_usages";
        return db
            .fetch_one("SELECT 1 FROM " + table +
                           " WHERE employee_id = ? AND work_session_id = ? AND client_row_id = ?",
                       {employee, session, number(f.at(3))})
            .has_value();
    }
    if (kind == "ticks") {
        return db
            .fetch_one(
                "SELECT 1 FROM activity_groups WHERE employee_id = ? AND "
                "work_session_id = ? AND minute_type = ? AND last_id = ?",
                {employee, session, f.at(3), number(f.at(4))})
            .has_value();
    }
    if (kind == "screenshot") {
        const auto row = db.fetch_one(
            "SELECT stored_name, size_bytes FROM screenshots WHERE employee_id = ? AND "
            "work_session_id = ? AND capture_time = ? AND original_name = ?",
            {employee, session, f.at(3), f.at(4)});
        if (!row)
            return false;
        const auto name = as_text((*row)[0]);
        const int64_t size = number(f.at(5));
        std::error_code error;
        return name && as_int((*row)[1]) == size &&
               static_cast<int64_t>(fs::file_size(screenshots / *name, error)) == size && !error;
    }
    throw std::runtime_error("unknown kind " + kind);
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    if (argc != 5 || !options.count("--data") || !options.count("--acks")) {
        std::fprintf(stderr, "usage: service_load_verify --data DIR --acks FILE\n");
        return 2;
    }
    const fs::path data = options["--data"];
    std::ifstream acks(options["--acks"]);
    if (!acks) {
        std::fprintf(stderr, "cannot read %s\n", options["--acks"].c_str());
        return 2;
    }
    std::map<std::string, std::pair<int64_t, int64_t>> counts;  // kind: acknowledged, missing
    int64_t missing = 0;
    try {
        Database db(data / "service.db");
        int line_number = 0;
        for (std::string line; std::getline(acks, line);) {
            ++line_number;
            const auto fields = split_tabs(line);
            if (fields.size() < 4) {
                std::fprintf(stderr, "line %d is not a row of the log: %s\n", line_number,
                             line.c_str());
                return 2;
            }
            auto& [acknowledged, lost] = counts[fields[0]];
            ++acknowledged;
            if (present(db, data / "screenshots", fields))
                continue;
            ++lost;
            if (++missing <= SHOWN_MISSING)
                std::printf("missing: %s\n", line.c_str());
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "service_load_verify: %s\n", failure.what());
        return 2;
    }
    for (const auto& [kind, count] : counts) {
        std::printf("%-12s %8lld acknowledged, %lld missing\n", kind.c_str(),
                    static_cast<long long>(count.first), static_cast<long long>(count.second));
    }
    return missing == 0 ? 0 : 1;
}
