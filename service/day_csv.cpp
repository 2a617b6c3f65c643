#include <algorithm>
#include <tuple>

#include "service/day_page.h"

namespace {

struct CsvRow {
    UtcTime start;
    UtcTime end;
    std::string kind;
    std::string seconds;
    int64_t work_session_id = 0;
    std::string application;
    std::string title;
};

std::string zone_of(UtcTime time) {
    const std::string zone = zone_abbreviation(time);
    return zone.empty() ? utc_offset_text(time) : zone + " " + utc_offset_text(time);
}

}  // namespace

std::string csv_cell(std::string_view text) {
    std::string cell;
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                          text[0] == '\t' || text[0] == '\r'))
        cell += '\'';
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos)
        return cell;
    std::string quoted = "\"";
    for (const char c : cell) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string render_day_csv(const DayPage& page) {
    std::vector<CsvRow> rows;
    const DayActivity& activity = page.activity;
    for (const DaySession& session : activity.sessions) {
        const UtcTime end = session.end.value_or(page.now);
        rows.push_back({session.start, end, "work_session",
                        session.end ? std::to_string((end - session.start).count()) : "",
                        session.id, "", session.end ? "" : "running"});
    }
    for (const DaySegment& segment : activity.segments) {
        rows.push_back({segment.start(), segment.end, segment.website ? "website" : "application",
                        std::to_string(segment.samples * SECONDS_PER_SAMPLE),
                        segment.work_session_id, segment.app_name.value_or(""), segment.label});
    }
    for (const DayTickGroup& group : activity.tick_groups) {
        const int64_t seconds = group.ticks * SECONDS_PER_SAMPLE;
        rows.push_back({group.last - std::chrono::seconds{seconds}, group.last,
                        group.active ? "active" : "inactive", std::to_string(seconds),
                        group.work_session_id, "", ""});
    }
    for (const DayScreenshot& shot : activity.screenshots) {
        rows.push_back({shot.capture, shot.capture, "screenshot", "", shot.work_session_id, "",
                        shot.original_name});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const CsvRow& a, const CsvRow& b) {
        return std::tie(a.start, a.end) < std::tie(b.start, b.end);
    });

    std::string csv = "kind,start,end,time_zone,seconds,work_session_id,application,title\r\n";
    csv.reserve(csv.size() + rows.size() * 120);
    for (const CsvRow& row : rows) {
        csv += csv_cell(row.kind) + "," + local_iso8601(row.start) + "," + local_iso8601(row.end) +
               "," + csv_cell(zone_of(row.start)) + "," + row.seconds + "," +
               std::to_string(row.work_session_id) + "," + csv_cell(row.application) + "," +
               csv_cell(row.title) + "\r\n";
    }
    return csv;
}
