#include "tracking/activity_upload.h"

#include <exception>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/diagnostics.h"
#include "net/envelope.h"
#include "net/http_client.h"
#include "net/internet_check.h"
#include "store/database.h"
#include "tracking/activity_batch.h"
#include "tracking/upload_notice.h"

namespace {

constexpr const char* UPLOAD_ERROR = "Upload error:";

enum class Round { nothing_to_send, done };

enum class Page { accepted, stop };

// "applications 3 to 9" (rows ascending by id), or "no applications".
std::string id_range(const char* kind, const std::vector<DbRow>& rows) {
    if (rows.empty())
        return std::string("no ") + kind;
    const auto id = [](const DbRow& row) { return std::to_string(as_int(row[0]).value_or(0)); };
    return std::string(kind) + " " + id(rows.front()) + " to " + id(rows.back());
}

// The rows of a page, as the user and the output name them.
std::string page_rows(const ActivityBatch& page) {
    return id_range("applications", page.applications) + ", " +
           id_range("websites", page.websites) + ", " + std::to_string(page.activities.size()) +
           " tick groups up to tick " + std::to_string(cut_of(page).last_tick_id);
}

// A refusal that sending the same page again cannot mend: the request itself is refused. A
// refused token (401) and a request to wait (429) pass; so does every other answer.
bool refused_as_malformed(long status_code) {
    return status_code >= 400 && status_code < 500 && status_code != 401 && status_code != 429;
}

// The service's own words when its answer is its envelope, else the status code alone.
std::string refusal_reason(const HttpResponse& answer) {
    std::string reason = "HTTP " + std::to_string(answer.status_code);
    if (const auto envelope = parse_json_object(answer)) {
        if (const auto message = envelope->find("message");
            message != envelope->end() && message->is_string())
            reason += ": " + message->get<std::string>();
    }
    return reason;
}

// One request with one page, and its deletion once accepted. Failures are reported here.
Page upload_page(const ActivityUploadParts& parts, const std::string& url, Database& db,
                 const SessionIdentity& session, const ActivityBatch& page) {
    // Bounded as a whole, so that an answer that trickles in for ever cannot stop the loop.
    const HttpClient client(parts.service, parts.service.request_timeout);
    const auto answer = client.post_json(url, activity_document(session, page));
    if (!answer) {
        print_diagnostic(UPLOAD_ERROR, answer.error().message);
        return Page::stop;
    }
    print_diagnostic("API Upload:", std::to_string(answer->status_code) + " " + answer->body);
    if (refused_as_malformed(answer->status_code)) {
        // Said once per round (the round ends here) and on the dashboard, so that a page that
        // holds every later row back is never a silent wait.
        const std::string notice = "The service refused activity (" + refusal_reason(*answer) +
                                   "): " + page_rows(page) + " wait on this computer.";
        print_diagnostic("Upload refused:", notice);
        activity_upload_notice().set(notice);
    }
    if (answer->status_code != 200)
        return Page::stop;
    // The service always answers in its envelope. A 200 that is not even JSON (a captive
    // portal's page, a proxy's) does not mean the rows arrived: they stay for the next round.
    // What the envelope says is not judged.
    if (const auto envelope = parse_json_object(*answer); !envelope) {
        print_diagnostic(UPLOAD_ERROR, envelope.error().message);
        return Page::stop;
    }
    delete_uploaded(db, session, page);
    activity_upload_notice().clear();
    return Page::accepted;
}

// One round after the pause: the signed-in employee's rows, page by page, until none is left
// of what was stored when the round began or a page is not accepted. Failures are reported
// here; a failed page leaves its rows and every later one.
Round upload_round(ProcessLoopContext& context, const ActivityUploadParts& parts,
                   const std::string& url, std::optional<Database>& db) {
    const auto connected = is_connected(parts.service);
    if (!connected) {
        print_diagnostic(UPLOAD_ERROR, connected.error().message);
        return Round::done;
    }
    if (!*connected) {
        print_diagnostic("No Internet Connection Found.");
        return Round::done;
    }
    // Opened once and kept; a file that cannot be opened now is tried again next round.
    if (!db)
        db.emplace(parts.db_path, DEFAULT_BUSY_TIMEOUT);
    // The whole round goes under one employee's token, also when another Start comes meanwhile.
    const RoundScope scope = round_scope(*db, context.current_session());
    for (bool first = true;; first = false) {
        // A page whose answer was never seen goes first, unchanged.
        const ActivityBatch page = next_activity_page(*db, scope);
        if (page.empty())
            return first ? Round::nothing_to_send : Round::done;
        if (upload_page(parts, url, *db, scope.session, page) != Page::accepted)
            return Round::done;
    }
}

// After Stop, whether all the session loops recorded is in the database: none of them runs
// (the tracking loop puts its last segment as it ends) and the writer has handled every record,
// also one that waited for another connection's lock. Gives how many session loops had been
// started then; no value while a session runs or a record is on its way.
std::optional<uint64_t> recording_stored(const ProcessLoopContext& context,
                                         const ActivityUploadParts& parts) {
    if (parts.tracking_active.load())
        return std::nullopt;
    // In this order: a session loop counts as alive before it counts as started.
    const uint64_t started = context.session_loops_started();
    if (context.session_loops_alive() > 0)
        return std::nullopt;
    if (parts.records && !parts.records->all_done())
        return std::nullopt;
    return started;
}

}  // namespace

void upload_to_api(ProcessLoopContext& context, const ActivityUploadParts& parts) {
    const std::string url = endpoint_url(parts.service, "/upload/employee-activity");
    std::optional<Database> db;
    for (;;) {
        parts.clock.sleep_for(std::chrono::seconds(config::SYNC_ACTIVITY_TIMER), nullptr);
        try {
            // Looked at before the round, so that a round that finds nothing has read all of it.
            const std::optional<uint64_t> stored = recording_stored(context, parts);
            // A Start meanwhile (even one already stopped again) started a session loop, which
            // may have recorded after the look: the loop goes on.
            if (upload_round(context, parts, url, db) == Round::nothing_to_send && stored &&
                context.end_if([&] {
                    return !parts.tracking_active.load() &&
                           context.session_loops_started() == *stored;
                })) {
                return;
            }
        } catch (const std::exception& error) {
            print_diagnostic(UPLOAD_ERROR, error.what());
        }
    }
}
