#include "service/day_page.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "core/clock.h"
#include "service/home_page.h"
#include "service/usage_colours.h"

namespace {

// The timeline's drawing, in SVG user units; the picture scales to the page's width.
constexpr double WIDTH = 1200, LEFT = 130, PLOT = 1050;
constexpr double SESSIONS_Y = 26, SESSIONS_H = 14;
constexpr double USAGE_Y = 48, USAGE_H = 40;
constexpr double ACTIVITY_Y = 96, ACTIVITY_H = 40;
constexpr double SHOTS_Y = 144, SHOTS_H = 20;
constexpr double HEIGHT = 172;
constexpr int TOP_ENTRIES = 10;

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string percent(int64_t part, int64_t whole) {
    return whole > 0 ? number(100.0 * static_cast<double>(part) / static_cast<double>(whole)) + " %"
                     : std::string("&ndash;");
}

// What the timeline spans: the day's recorded hours, in whole 10-minute blocks, or whole hours
// once that is over three hours; the whole day when nothing was recorded.
struct Axis {
    UtcTime from, to;
    double x(UtcTime time) const {
        const double share = static_cast<double>((std::clamp(time, from, to) - from).count()) /
                             static_cast<double>((to - from).count());
        return LEFT + share * PLOT;
    }
};

Axis axis_of(const DayPage& page, const std::vector<SessionSpan>& spans,
             const std::vector<ApplicationRun>& runs, const std::vector<ActivityBlock>& blocks) {
    const LocalDay& day = page.day;
    std::optional<UtcTime> first, last;
    const auto cover = [&](UtcTime from, UtcTime to) {
        from = std::clamp(from, day.start, day.end);
        to = std::clamp(to, day.start, day.end);
        first = first ? std::min(*first, from) : from;
        last = last ? std::max(*last, to) : to;
    };
    for (const ApplicationRun& run : runs)
        cover(run.start, run.end);
    for (const ActivityBlock& block : blocks) {
        if (block.active_ticks + block.inactive_ticks > 0)
            cover(block.start, block.start + std::chrono::seconds{ACTIVITY_BLOCK_SECONDS});
    }
    for (const DayScreenshot& shot : page.activity.screenshots)
        cover(shot.capture, shot.capture);
    for (const SessionSpan& span : spans)
        cover(span.start, span.end);
    if (!first)
        return {day.start, day.end};
    const auto align = [&](int64_t step) {
        const int64_t from = (*first - day.start).count() / step * step;
        const int64_t to =
            std::max(from + step, ((*last - day.start).count() + step - 1) / step * step);
        return Axis{day.start + std::chrono::seconds{from},
                    std::min(day.end, day.start + std::chrono::seconds{to})};
    };
    const Axis blocks_axis = align(ACTIVITY_BLOCK_SECONDS);
    return (blocks_axis.to - blocks_axis.from) > std::chrono::hours{3} ? align(3600) : blocks_axis;
}

std::string when(UtcTime time, const LocalDay& day) {
    if (time >= day.start && time < day.end)
        return local_clock(time);
    return local_iso8601(time).substr(0, 10) + " " + local_clock(time);
}

// "HH:MM", with the date when the time lies on another day.
std::string when_minute(UtcTime time, const LocalDay& day) {
    const std::string text = when(time, day);
    return text.substr(0, text.size() - 3);
}

// How the session ended, as the Stop column and the band's title say it.
std::string end_text(const SessionSpan& span, const LocalDay& day) {
    switch (span.state) {
        case SessionState::stopped:
            return when(span.end, day);
        case SessionState::running:
            return "running";
        case SessionState::not_closed:
            return "not closed, last seen " + when_minute(span.end, day);
        case SessionState::ended_by_next_start:
            return "not closed, last seen " + when_minute(span.end, day) +
                   " (closed at the next Start)";
    }
    return "";
}

const char* state_name(SessionState state) {
    switch (state) {
        case SessionState::stopped:
            return "stopped";
        case SessionState::running:
            return "running";
        case SessionState::not_closed:
            return "not-closed";
        case SessionState::ended_by_next_start:
            return "closed-at-next-start";
    }
    return "";
}

// The gaps within the day.
std::vector<Stretch> gaps_within(const SessionSpan& span, const LocalDay& day) {
    std::vector<Stretch> gaps;
    for (const Stretch& gap : span.gaps) {
        const Stretch clipped{std::max(gap.from, day.start), std::min(gap.to, day.end)};
        if (clipped.to > clipped.from)
            gaps.push_back(clipped);
    }
    return gaps;
}

void append_axis(std::string& svg, const Axis& axis, const LocalDay& day) {
    const int64_t span_minutes = (axis.to - axis.from).count() / 60;
    int64_t step = 180;
    for (const int64_t candidate : {1, 2, 5, 10, 15, 30, 60, 120, 180}) {
        if (span_minutes / candidate <= 12) {
            step = candidate;
            break;
        }
    }
    const int64_t step_seconds = step * 60;
    for (int64_t offset =
             ((axis.from - day.start).count() + step_seconds - 1) / step_seconds * step_seconds;
         day.start + std::chrono::seconds{offset} <= axis.to; offset += step_seconds) {
        const UtcTime time = day.start + std::chrono::seconds{offset};
        const std::string x = number(axis.x(time));
        svg += "<line x1=\"" + x + "\" x2=\"" + x + "\" y1=\"18\" y2=\"" + number(HEIGHT - 4) +
               "\" stroke=\"#ddd\"/><text x=\"" + x +
               "\" y=\"13\" text-anchor=\"middle\" class=\"tick\">" +
               local_clock(time).substr(0, 5) + "</text>\n";
    }
}

void append_lane_label(std::string& svg, double y, double height, const char* label) {
    svg += "<text x=\"4\" y=\"" + number(y + height / 2 + 4) + "\" class=\"lane\">" + label +
           "</text>\n";
}

std::string rect(double x, double y, double width, double height) {
    return "x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" +
           number(std::max(width, 0.6)) + "\" height=\"" + number(height) + "\"";
}

void append_sessions(std::string& svg, const std::vector<SessionSpan>& spans, const LocalDay& day,
                     const Axis& axis) {
    append_lane_label(svg, SESSIONS_Y, SESSIONS_H, "Work sessions");
    for (const SessionSpan& span : spans) {
        const DaySession& session = *span.session;
        const double x0 = axis.x(span.start), x1 = axis.x(span.end);
        svg += "<rect class=\"session-band\" " + rect(x0, 18, x1 - x0, HEIGHT - 22) +
               " fill=\"#eef4ff\"/>\n<rect class=\"session\" data-session=\"" +
               std::to_string(session.id) + "\" data-start=\"" +
               format_utc_timestamp(session.start) + "\" data-end=\"" +
               (session.end ? format_utc_timestamp(*session.end) : std::string()) +
               "\" data-state=\"" + state_name(span.state) + "\" data-counted-end=\"" +
               format_utc_timestamp(span.end) + "\" " + rect(x0, SESSIONS_Y, x1 - x0, SESSIONS_H) +
               " fill=\"#5b7fc7\"><title>Session " + std::to_string(session.id) + ": " +
               when(span.start, day) + " to " + end_text(span, day) + "</title></rect>\n";
        for (const Stretch& gap : gaps_within(span, day)) {
            const double g0 = axis.x(gap.from), g1 = axis.x(gap.to);
            svg += "<rect class=\"gap\" data-session=\"" + std::to_string(session.id) +
                   "\" data-start=\"" + format_utc_timestamp(gap.from) + "\" data-end=\"" +
                   format_utc_timestamp(gap.to) + "\" " +
                   rect(g0, SESSIONS_Y, g1 - g0, SESSIONS_H) +
                   " fill=\"#fff\" stroke=\"#5b7fc7\" stroke-dasharray=\"3,2\"><title>No sign of "
                   "life from " +
                   when(gap.from, day) + " to " + when(gap.to, day) +
                   ": not counted as worked</title></rect>\n";
        }
    }
}

void append_run(std::string& svg, const ApplicationRun& run, const Axis& axis, const LocalDay& day,
                const UsageColours& colours) {
    const double x0 = axis.x(run.start), x1 = axis.x(run.end);
    std::string titles;
    for (const std::string& title : run.titles)
        titles += "\n" + html_escape(title);
    svg += "<rect class=\"segment\" data-kind=\"" +
           std::string(run.website ? "website" : "application") + "\" data-name=\"" +
           html_escape(run.name) + "\" data-start=\"" + format_utc_timestamp(run.start) +
           "\" data-end=\"" + format_utc_timestamp(run.end) + "\" " +
           rect(x0, USAGE_Y, x1 - x0, USAGE_H) + " fill=\"" + colours.of(run.name, run.website) +
           "\"><title>" + html_escape(run.name) + ", " + when(run.start, day) + " to " +
           when(run.end, day) + " (" + format_duration_hms(run.seconds) + ")" + titles +
           "</title></rect>\n";
}

// Runs too short to see on their own, one after the other: one band in the colour of the one
// with the most time, its title naming them all. Keeps the page small when the windows change
// every few seconds for hours.
void append_mixed(std::string& svg, const std::vector<const ApplicationRun*>& runs,
                  const Axis& axis, const LocalDay& day, const UsageColours& colours) {
    std::map<std::pair<bool, std::string>, int64_t> seconds;
    UtcTime end = runs.front()->end;
    for (const ApplicationRun* run : runs) {
        seconds[{run->website, run->name}] += run->seconds;
        end = std::max(end, run->end);
    }
    std::vector<std::pair<std::pair<bool, std::string>, int64_t>> named(seconds.begin(),
                                                                        seconds.end());
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string list;
    for (size_t i = 0; i < named.size() && i < 6; ++i)
        list +=
            "\n" + html_escape(named[i].first.second) + " " + format_duration_hms(named[i].second);
    const UtcTime start = runs.front()->start;
    const double x0 = axis.x(start), x1 = axis.x(end);
    svg += "<rect class=\"segment\" data-kind=\"mixed\" data-start=\"" +
           format_utc_timestamp(start) + "\" data-end=\"" + format_utc_timestamp(end) + "\" " +
           rect(x0, USAGE_Y, x1 - x0, USAGE_H) + " fill=\"" +
           colours.of(named.front().first.second, named.front().first.first) + "\"><title>" +
           std::to_string(runs.size()) + " short stays, " + when(start, day) + " to " +
           when(end, day) + ":" + list + "</title></rect>\n";
}

void append_usage_lane(std::string& svg, const std::vector<ApplicationRun>& runs, const Axis& axis,
                       const LocalDay& day, const UsageColours& colours) {
    append_lane_label(svg, USAGE_Y, USAGE_H, "Applications");
    // A run narrower than one unit of the drawing cannot be told apart from its neighbours.
    const auto unit =
        std::chrono::seconds{static_cast<int64_t>((axis.to - axis.from).count() / PLOT)};
    std::vector<const ApplicationRun*> narrow;
    const auto flush = [&] {
        if (narrow.size() == 1)
            append_run(svg, *narrow.front(), axis, day, colours);
        else if (!narrow.empty())
            append_mixed(svg, narrow, axis, day, colours);
        narrow.clear();
    };
    for (const ApplicationRun& run : runs) {
        const bool is_narrow = run.end - run.start < unit;
        if (!is_narrow || (!narrow.empty() && run.start > narrow.back()->end + unit))
            flush();
        if (is_narrow)
            narrow.push_back(&run);
        else
            append_run(svg, run, axis, day, colours);
    }
    flush();
}

// Each block's share of ACTIVE ticks as the height of its green, drawn only over the stretches
// of the block that ticks cover.
void append_activity_lane(std::string& svg, const std::vector<ActivityBlock>& blocks,
                          const Axis& axis) {
    append_lane_label(svg, ACTIVITY_Y, ACTIVITY_H, "Activity");
    for (const ActivityBlock& block : blocks) {
        const double ticks = block.active_ticks + block.inactive_ticks;
        if (ticks <= 0)
            continue;
        const UtcTime end = block.start + std::chrono::seconds{ACTIVITY_BLOCK_SECONDS};
        const double share = block.active_ticks / ticks;
        int64_t covered_seconds = 0;
        for (const Stretch& piece : block.covered)
            covered_seconds += (piece.to - piece.from).count();
        svg += "<g class=\"activity\" data-start=\"" + format_utc_timestamp(block.start) +
               "\" data-active-share=\"" + number(100 * share) + "\" data-covered-seconds=\"" +
               std::to_string(covered_seconds) + "\"><title>" +
               local_clock(block.start).substr(0, 5) + " to " + local_clock(end).substr(0, 5) +
               ": " + number(100 * share) + " % active, ticks over " +
               format_duration_hms(covered_seconds) + "</title>";
        for (const Stretch& piece : block.covered) {
            const double x0 = axis.x(piece.from), x1 = axis.x(piece.to);
            svg += "<rect class=\"covered\" data-start=\"" + format_utc_timestamp(piece.from) +
                   "\" data-end=\"" + format_utc_timestamp(piece.to) + "\" " +
                   rect(x0, ACTIVITY_Y, x1 - x0, ACTIVITY_H) + " fill=\"#e6e6e6\"/><rect " +
                   rect(x0, ACTIVITY_Y + ACTIVITY_H * (1 - share), x1 - x0, ACTIVITY_H * share) +
                   " fill=\"#3a9d5d\"/>";
        }
        svg += "</g>\n";
    }
}

// Whole days from capture to removal: the retention's setting when it ran on time.
int64_t days_kept(const DayScreenshot& shot) {
    return std::chrono::floor<std::chrono::days>(*shot.removed_at - shot.capture).count();
}

std::string removal_text(const DayScreenshot& shot, const LocalDay& day) {
    const int64_t days = days_kept(shot);
    return "removed after " + std::to_string(days) + (days == 1 ? " day" : " days") + ", on " +
           when(*shot.removed_at, day);
}

void append_screenshot_marks(std::string& svg, const DayPage& page, const Axis& axis) {
    append_lane_label(svg, SHOTS_Y, SHOTS_H, "Screenshots");
    for (const DayScreenshot& shot : page.activity.screenshots) {
        // The capture stays on the timeline, hollow and without a link, once its file is gone.
        if (shot.removed_at) {
            svg +=
                "<g class=\"shot-removed\" data-capture=\"" + format_utc_timestamp(shot.capture) +
                "\" data-removed=\"" + format_utc_timestamp(*shot.removed_at) + "\"><rect " +
                rect(axis.x(shot.capture) - 1.5, SHOTS_Y, 3, SHOTS_H) +
                " fill=\"#fff\" stroke=\"#999\"><title>Screenshot at " + local_clock(shot.capture) +
                ", " + removal_text(shot, page.day) + "</title></rect></g>\n";
            continue;
        }
        svg += "<a class=\"shot\" href=\"/screenshots/" + std::to_string(shot.id) +
               "\" data-capture=\"" + format_utc_timestamp(shot.capture) + "\"><rect " +
               rect(axis.x(shot.capture) - 1.5, SHOTS_Y, 3, SHOTS_H) +
               " fill=\"#444\"><title>Screenshot at " + local_clock(shot.capture) + " (" +
               std::to_string(shot.size_bytes / 1024) + " KB)</title></rect></a>\n";
    }
}

void append_top(std::string& html, const char* heading, const char* id,
                const std::vector<UsageTotal>& totals, int64_t recorded_seconds, bool websites,
                const UsageColours& colours) {
    html += std::string("<section class=\"top\"><h2>") + heading + "</h2>\n";
    if (totals.empty()) {
        html += "<p class=\"none\">none</p></section>\n";
        return;
    }
    html += std::string("<table id=\"") + id +
            "\"><tr><th></th><th>Name</th><th>Time</th><th>Share</th></tr>\n";
    int shown = 0;
    for (const UsageTotal& total : totals) {
        if (shown++ == TOP_ENTRIES)
            break;
        html += "<tr><td><span class=\"swatch\" style=\"background:" +
                colours.of(total.name, websites) + "\"></span></td><td>" + html_escape(total.name) +
                "</td><td data-seconds=\"" + std::to_string(total.seconds) + "\">" +
                format_duration_hms(total.seconds) + "</td><td>" +
                percent(total.seconds, recorded_seconds) + "</td></tr>\n";
    }
    html += "</table></section>\n";
}

// "12 removed after 30 days", per distinct number of days, when any were removed.
std::string removed_screenshots_text(const std::vector<DayScreenshot>& shots) {
    std::map<int64_t, int64_t> removed_after;
    for (const DayScreenshot& shot : shots) {
        if (shot.removed_at)
            ++removed_after[days_kept(shot)];
    }
    std::string text;
    for (const auto& [days, count] : removed_after) {
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " removed after " +
                std::to_string(days) + (days == 1 ? " day" : " days");
    }
    return text.empty() ? text : " (" + text + ")";
}

void append_totals(std::string& html, const DayTotals& totals,
                   const std::vector<DayScreenshot>& shots) {
    const auto row = [&](const char* id, const char* label, int64_t seconds) {
        html += std::string("<tr><th>") + label + "</th><td id=\"" + id + "\" data-seconds=\"" +
                std::to_string(seconds) + "\">" + format_duration_hms(seconds) + "</td></tr>\n";
    };
    html += "<table class=\"totals\">\n";
    row("total-worked", "Worked (sessions)", totals.worked_seconds);
    row("total-active", "Active", totals.active_seconds);
    row("total-inactive", "Inactive", totals.inactive_seconds);
    row("total-applications", "Applications", totals.application_seconds);
    row("total-websites", "Websites", totals.website_seconds);
    html += "<tr><th>Screenshots</th><td id=\"total-screenshots\">" +
            std::to_string(totals.screenshots) + removed_screenshots_text(shots) +
            "</td></tr>\n</table>\n";
}

void append_session_table(std::string& html, const std::vector<SessionSpan>& spans,
                          const LocalDay& day) {
    html += "<h2>Work sessions</h2>\n";
    if (spans.empty()) {
        html += "<p class=\"none\">none on this day</p>\n";
        return;
    }
    html +=
        "<table id=\"sessions\"><tr><th>Session</th><th>Start</th><th>Stop</th>"
        "<th>Worked this day</th><th>Left out: no sign of life</th></tr>\n";
    for (const SessionSpan& span : spans) {
        const int64_t worked = counted_seconds(span, day.start, day.end);
        std::string left_out;
        for (const Stretch& gap : gaps_within(span, day))
            left_out +=
                (left_out.empty() ? "" : ", ") + when(gap.from, day) + " to " + when(gap.to, day);
        html += "<tr><td>" + std::to_string(span.session->id) + "</td><td>" +
                when(span.start, day) + "</td><td>" + end_text(span, day) +
                "</td><td data-seconds=\"" + std::to_string(worked) + "\">" +
                format_duration_hms(worked) + "</td><td>" +
                (left_out.empty() ? std::string("&ndash;") : left_out) + "</td></tr>\n";
    }
    html += "</table>\n";
}

// The day's offset, and on a day the clocks change, the new one and from when it holds.
std::string zone_text(const LocalDay& day) {
    const auto named = [](UtcTime time) {
        const std::string zone = zone_abbreviation(time);
        return utc_offset_text(time) + (zone.empty() ? "" : " (" + html_escape(zone) + ")");
    };
    const std::string first = named(day.start);
    // Offsets change on a quarter hour at the finest.
    for (UtcTime time = day.start; time < day.end; time += std::chrono::minutes{15}) {
        if (const std::string now = named(time); now != first)
            return first + ", from " + local_clock(time).substr(0, 5) + " " + now;
    }
    return first;
}

}  // namespace

std::string render_day_page(const DayPage& page) {
    const LocalDay& day = page.day;
    const std::vector<ApplicationRun> runs = application_runs(page.activity.segments);
    const std::vector<ActivityBlock> blocks = activity_blocks(page.activity.tick_groups, day);
    const DayTotals totals = day_totals(page.activity, day, page.now);
    const std::vector<SessionSpan> spans =
        session_spans(page.activity.sessions, day.start, day.end, page.now);
    const Axis axis = axis_of(page, spans, runs, blocks);
    const std::vector<UsageTotal> applications = usage_totals(page.activity.segments, false);
    const std::vector<UsageTotal> sites = usage_totals(page.activity.segments, true);
    const UsageColours colours(applications, sites);
    const std::string date = format_day(day.date);
    const std::string base = "/employees/" + std::to_string(page.employee.id) + "/day";
    const auto day_link = [&](int offset) {
        return base + "?date=" +
               format_day(std::chrono::year_month_day{std::chrono::sys_days{day.date} +
                                                      std::chrono::days{offset}});
    };

    std::string html;
    html.reserve(64 * 1024 + 400 * (runs.size() + page.activity.screenshots.size()));
    html += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
            html_escape(page.employee.name) + ", " + date +
            "</title>\n<style>body{font-family:sans-serif;margin:1.5em}"
            "table{border-collapse:collapse;margin-bottom:1em}td,th{border:1px solid #ccc;"
            "padding:2px 8px;text-align:left}.none{color:#888}svg{width:100%;height:auto;"
            "border:1px solid #ccc;background:#fff}.tick{font-size:11px;fill:#555}"
            ".lane{font-size:12px;fill:#333}.swatch{display:inline-block;width:12px;height:12px}"
            ".tops{display:flex;gap:2em;flex-wrap:wrap}nav a,nav form{margin-right:1em}"
            "nav form{display:inline}</style></head><body>\n";
    html += "<nav><a href=\"/\">All employees</a><a href=\"" + day_link(-1) +
            "\">&larr; previous day</a><a href=\"" + day_link(1) +
            "\">next day &rarr;</a><form method=\"get\" action=\"" + base +
            "\"><input type=\"date\" name=\"date\" value=\"" + date +
            "\"> <button>Show</button></form><a href=\"" + base + ".csv?date=" + date +
            "\">CSV of the day</a></nav>\n";
    html += "<h1>" + html_escape(page.employee.name) + ", " + date +
            "</h1>\n<p>Times are the service's local time, " + zone_text(day) +
            ". Segments are placed by their end and last 2 s per sample. Worked time is the time "
            "of the "
            "work sessions, counted once where they overlap, without stretches of more than " +
            std::to_string(SLEEP_GAP.count()) +
            " s with no sign of life; a session never stopped counts up to its last sign of "
            "life.</p>\n";
    if (page.activity.unreadable_rows > 0) {
        html += "<p>" + std::to_string(page.activity.unreadable_rows) +
                " rows whose time is not readable are left out.</p>\n";
    }

    html += "<svg id=\"timeline\" viewBox=\"0 0 " + number(WIDTH) + " " + number(HEIGHT) +
            "\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"Timeline of " +
            date + "\">\n";
    append_sessions(html, spans, day, axis);
    append_axis(html, axis, day);
    append_usage_lane(html, runs, axis, day, colours);
    append_activity_lane(html, blocks, axis);
    append_screenshot_marks(html, page, axis);
    html += "</svg>\n";

    append_totals(html, totals, page.activity.screenshots);
    const int64_t recorded = totals.application_seconds + totals.website_seconds;
    html += "<div class=\"tops\">\n";
    append_top(html, "Top applications", "top-applications", applications, recorded, false,
               colours);
    append_top(html, "Top websites", "top-websites", sites, recorded, true, colours);
    html += "</div>\n";
    append_session_table(html, spans, day);
    html += "</body></html>\n";
    return html;
}
