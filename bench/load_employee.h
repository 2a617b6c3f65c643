#pragma once
// One simulated employee, doing what the tracker does: sign in (with the password, or the stored
// token's check), Start, an activity upload every 30 s with the rows not yet acknowledged, a
// screenshot captured every 70 to 120 s and the waiting ones uploaded every 45 s in order, Stop
// at the end. Whatever the service did not answer 200 is sent again at the next round, as the
// tracker's loops do. Every acknowledged upload is written to the acknowledgement log with the
// keys that identify its rows at the service (service_load_verify reads it back).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "bench/load_http.h"

using Steady = std::chrono::steady_clock;

enum class Kind { login, login_check, start, probe, activity, screenshot, stop };
const char* kind_name(Kind kind);

struct Sample {
    Kind kind;
    double seconds;
    bool ok;
};

// Lines of tab-separated fields, one per acknowledged row:
//   session EMPLOYEE SESSION START
//   stop EMPLOYEE SESSION END
//   application|website EMPLOYEE SESSION CLIENT_ROW_ID
//   ticks EMPLOYEE SESSION MINUTE_TYPE LAST_ID
//   screenshot EMPLOYEE SESSION CAPTURE_TIME ORIGINAL_NAME SIZE
class AckLog {
  public:
    explicit AckLog(const std::string& path);
    ~AckLog();
    AckLog(const AckLog&) = delete;
    AckLog& operator=(const AckLog&) = delete;
    bool is_open() const { return _file != nullptr; }
    void write(const std::string& lines);

  private:
    std::mutex _mutex;
    std::FILE* _file = nullptr;
};

struct LoadContext {
    LoadTarget target;
    std::string password;    // every simulated employee's
    std::string screenshot;  // the bytes of every screenshot
    double pace = 1;         // the tracker's periods are divided by this
    AckLog* acks = nullptr;  // may be null
};

struct PendingShot {
    std::string capture_time, name;
    int64_t session = 0;
};

struct Employee {
    int64_t id = 0;
    std::string email, token, source;
    bool signs_in_with_password = false;
    bool signed_in = false;
    int64_t session = 0;
    int64_t next_row = 0;
    nlohmann::json applications = nlohmann::json::array();  // rows not acknowledged yet
    nlohmann::json websites = nlohmann::json::array();
    nlohmann::json ticks = nlohmann::json::array();
    Steady::time_point next_capture;
    int64_t captures = 0;
    std::deque<PendingShot> shots;
    std::mt19937 random;
};

std::chrono::milliseconds paced(const LoadContext& context, std::chrono::milliseconds period);

// The activity loop's round: signs in and starts first where that has not happened yet.
void activity_round(const LoadContext& context, Employee& employee, std::vector<Sample>& samples);
// The screenshot loop's round: captures what is due, uploads what waits.
void screenshot_round(const LoadContext& context, Employee& employee, std::vector<Sample>& samples);
void stop_session(const LoadContext& context, Employee& employee, std::vector<Sample>& samples);
