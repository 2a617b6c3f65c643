// The employer's day page of a full working day: 10 hours of 2 s samples, a screenshot every
// 95 s, the tick groups of an upload every 30 s, among 10 earlier days of the same employee.
// Times reading the day from the database and rendering the page (and the CSV), which is all
// the service does for the page beyond TLS. Two shapes of day: three minutes in each window,
// recorded a minute at a time (segments of 30 samples), and the worst case of a window change at
// every one of the 18,000 samples.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>

#include "core/clock.h"
#include "service/day_page.h"
#include "service/local_day.h"
#include "service/passwords.h"
#include "service/service_store.h"

namespace {

constexpr int64_t DAY_SAMPLES = 10 * 60 * 60 / 2;
constexpr int EARLIER_DAYS = 10;

struct FullDay {
    std::filesystem::path folder;
    std::unique_ptr<ServiceStore> store;
    EmployeeRecord employee;
    LocalDay day;
    ~FullDay() { std::filesystem::remove_all(folder); }
};

// One day of work from 08:00 local: segments of `samples_per_segment` samples cycling through
// eight applications and four sites (three segments in each when they are a minute long), ticks
// summed per 30 s round, a screenshot every 95 s.
void record_day(ServiceStore& store, const EmployeeRecord& employee, const LocalDay& day,
                int64_t samples_per_segment, int64_t& next_row) {
    const UtcTime begin = day.start + std::chrono::hours{8};
    const int64_t session =
        store.create_session(employee.id, employee.company_id, format_utc_timestamp(begin));
    const char* const apps[] = {"editor", "spreadsheet", "terminal", "mail",
                                "chat",   "ide",         "viewer",   "notes"};
    const char* const sites[] = {"Quarterly plan", "Inbox - Mail", "Issue 4711 - Tracker",
                                 "Docs: the API"};
    ActivityUpload upload;
    const int64_t segments_per_stay = samples_per_segment >= 30 ? 3 : 1;
    int64_t segment = 0;
    for (int64_t sample = samples_per_segment; sample <= DAY_SAMPLES;
         sample += samples_per_segment, ++segment) {
        const int64_t segment_index = segment / segments_per_stay;
        const std::string end = format_utc_timestamp(begin + std::chrono::seconds{sample * 2});
        if (segment_index % 3 == 2) {
            upload.websites.push_back({++next_row, employee.company_id, employee.id, session,
                                       sites[segment_index % 4], samples_per_segment, end});
        } else {
            upload.applications.push_back(
                {++next_row, employee.company_id, employee.id, session, apps[segment_index % 8],
                 "Window " + std::to_string(segment_index % 50) + " of a long working title",
                 samples_per_segment, end});
        }
    }
    for (int64_t round = 1; round <= DAY_SAMPLES / 15; ++round) {
        const std::string last = format_utc_timestamp(begin + std::chrono::seconds{round * 30});
        upload.activities.push_back(
            {++next_row, employee.company_id, employee.id, session, "ACTIVE", 12, last});
        upload.activities.push_back(
            {++next_row, employee.company_id, employee.id, session, "INACTIVE", 3, last});
    }
    store.store_activity(upload, employee, format_utc_timestamp(begin));
    const std::string bytes = "RIFF\x1c\x00\x00\x00WEBPVP8 " + std::string(64, 'x');
    for (int64_t second = 95; second <= DAY_SAMPLES * 2; second += 95) {
        store.store_screenshot(
            {employee.id, employee.company_id, session,
             format_utc_timestamp(begin + std::chrono::seconds{second}), "ss.webp", &bytes},
            format_utc_timestamp(begin));
    }
    store.stop_session(employee.id, session,
                       format_utc_timestamp(begin + std::chrono::seconds{DAY_SAMPLES * 2}));
}

FullDay& full_day(int64_t samples_per_segment) {
    static std::map<int64_t, std::unique_ptr<FullDay>> days;
    auto& slot = days[samples_per_segment];
    if (slot)
        return *slot;
    slot = std::make_unique<FullDay>();
    slot->folder = std::filesystem::temp_directory_path() /
                   ("bench_day_page_" + std::to_string(samples_per_segment) + "_" +
                    std::to_string(::getpid()));
    (void)init_crypto();
    auto store = ServiceStore::open(slot->folder);
    if (!store)
        throw std::runtime_error(store.error().message);
    slot->store = std::make_unique<ServiceStore>(std::move(store).value());
    const auto id = slot->store->upsert_employee({"ann@example.com", "pw", "Ann", 1, {}});
    slot->employee = *slot->store->find_employee(*id);
    const auto today = std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{12},
                                                   std::chrono::day{16}};
    int64_t next_row = 0;
    for (int offset = EARLIER_DAYS; offset >= 0; --offset) {
        const LocalDay day = local_day(
            std::chrono::year_month_day{std::chrono::sys_days{today} - std::chrono::days{offset}});
        record_day(*slot->store, slot->employee, day, offset == 0 ? samples_per_segment : 30,
                   next_row);
        slot->day = day;
    }
    return *slot;
}

void BM_DayPage(benchmark::State& state) {
    FullDay& day = full_day(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        const DayPage page{day.employee, day.day, day.store->day_activity(day.employee.id, day.day),
                           day.day.end};
        const std::string html = render_day_page(page);
        bytes = html.size();
        benchmark::DoNotOptimize(html.data());
    }
    state.counters["page_KB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_DayPage)
    ->Arg(30)
    ->Arg(1)
    ->ArgName("samples_per_segment")
    ->Unit(benchmark::kMillisecond);

void BM_DayCsv(benchmark::State& state) {
    FullDay& day = full_day(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        const DayPage page{day.employee, day.day, day.store->day_activity(day.employee.id, day.day),
                           day.day.end};
        const std::string csv = render_day_csv(page);
        bytes = csv.size();
        benchmark::DoNotOptimize(csv.data());
    }
    state.counters["csv_KB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_DayCsv)
    ->Arg(30)
    ->Arg(1)
    ->ArgName("samples_per_segment")
    ->Unit(benchmark::kMillisecond);

}  // namespace
