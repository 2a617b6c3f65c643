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
    bool service_title = false;  // the service wrote the title, not a tracker
};

// The zone's name before its offset; a zone without a name of its own (only "-03") is its offset.
std::string zone_of(UtcTime time) {
    const std::string zone = zone_abbreviation(time);
    if (zone.empty() || zone[0] == '+' || zone[0] == '-' || (zone[0] >= '0' && zone[0] <= '9'))
        return utc_offset_text(time);
    return zone + " " + utc_offset_text(time);
}

// A cell the service writes itself: quoted where needed, never taken for a formula's defusing.
std::string service_cell(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

const char* session_note(SessionState state) {
    switch (state) {
        case SessionState::stopped:
            return "";
        case SessionState::running:
            return "running";
        case SessionState::not_closed:
            return "not closed, ends at its last sign of life";
        case SessionState::ended_by_next_start:
            return "not closed, closed at the next Start at its last sign of life";
    }
    return "";
}

bool starts_formula(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// Where a spreadsheet that splits on ';' or a tab (usual where the decimal separator is a comma)
// starts another cell: the RFC 4180 quoting is made for ',' and protects nothing from such a
// reader, which also takes a line break inside the quotes for the end of the row.
bool starts_other_cell(char c) {
    return c == ';' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// Every place in the text where some reader starts a cell gets an apostrophe before a formula's
// first character: the text's start (split on ',') and the character after each ';', tab or line
// break (split on ';' or a tab). After such a separator a '"' gets one too: there it would open a
// quoted cell for that reader, whose value could start with a trigger once the quotes are read.
// Split on ',' the cell stays valid RFC 4180 and reads as the text with those apostrophes; a text
// with no trigger after a separator stays as written.
std::string csv_cell(std::string_view text) {
    std::string cell;
    cell.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool cell_start = i == 0 || starts_other_cell(text[i - 1]);
        if (cell_start && (starts_formula(text[i]) || (i > 0 && text[i] == '"')))
            cell += '\'';
        cell += text[i];
    }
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
    // A session's seconds are what it counts on this day; its gaps follow as rows of their own.
    for (const SessionSpan& span :
         session_spans(activity.sessions, page.day.start, page.day.end, page.now)) {
        const int64_t id = span.session->id;
        rows.push_back({span.start, span.end, "work_session",
                        std::to_string(counted_seconds(span, page.day.start, page.day.end)), id, "",
                        session_note(span.state), true});
        for (const Stretch& gap : span.gaps) {
            const UtcTime from = std::max(gap.from, page.day.start);
            const UtcTime to = std::min(gap.to, page.day.end);
            if (to > from) {
                rows.push_back({from, to, "no_sign_of_life", std::to_string((to - from).count()),
                                id, "", "not counted as worked", true});
            }
        }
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
        csv += row.kind + "," + local_iso8601(row.start) + "," + local_iso8601(row.end) + "," +
               service_cell(zone_of(row.start)) + "," + row.seconds + "," +
               std::to_string(row.work_session_id) + "," + csv_cell(row.application) + "," +
               (row.service_title ? service_cell(row.title) : csv_cell(row.title)) + "\r\n";
    }
    return csv;
}
