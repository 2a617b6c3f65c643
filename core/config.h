#pragma once
// Compiled-in configuration. Fixed values are constants; the paths are worked out once by
// load_config() at process start and never move afterwards. tracking_active is the one value
// that changes at run time.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

namespace config {

// Service (chosen at build time; see docs/settings.md). Defined in service_config.cpp.
extern const std::string API_URL;
extern const std::string CA_FILE;                   // empty: the system's trust store
extern const std::string PROBE_URL;                 // page fetched by the connectivity probe
extern const std::chrono::seconds REQUEST_TIMEOUT;  // bound for requests without their own
// Bounds on the whole of a request, connection and TLS included, for the requests the window
// waits for: the start-up check before the window shows, and Start, Stop and Logout's stop.
extern const std::chrono::seconds STARTUP_CHECK_TIMEOUT;
extern const std::chrono::seconds UI_REQUEST_TIMEOUT;

// Timings, in seconds: 30, 45, 70, 120 and 60 in the shipped program. Defined in
// service_config.cpp with the service settings, so that the end-to-end tests' build can run a day
// in minutes.
extern const int SYNC_ACTIVITY_TIMER;
extern const int SYNC_SCREENSHOT_TIMER;
extern const int MIN_CAPTURE_DURATION;
extern const int CAPTURE_DURATION;
// A segment still open after this long is recorded and goes on as a new one (the tracking loop).
extern const int OPEN_SEGMENT_RECORD_TIMER;

// What the employee's screen gives away, chosen by the deployment (see docs/settings.md): which
// window titles are recorded ("full", "application", or application names separated by commas), and
// how strongly screenshots are blurred before they are stored ("none", "light" or "strong").
extern const std::string TITLES;
extern const std::string SCREENSHOT_BLUR;

// Window, screens and texts.
inline constexpr const char* APP_NAME = "VeltraTracker";
inline constexpr const char* APP_TITLE = "Veltra Tracker APP (1.7)";
inline constexpr int APP_WIDTH = 300;
inline constexpr int APP_HEIGHT = 500;
inline constexpr bool RESIZEABLE = false;
inline constexpr int LOGO_WIDTH = 180;
inline constexpr int LOGO_HEIGHT = 50;
inline constexpr const char* LOGIN_PAGE_TITLE = "Veltra Tracking System";
inline constexpr const char* LOGIN_PAGE_SUBTITLE = "Please sign in to continue";
inline constexpr const char* FOOTER_COMPANY_NAME = "It Support by MORVANE";
inline constexpr const char* FOOTER_COMPANY_CREDENTIALS = "ISO 9001-2025 Certified Company.";
inline constexpr const char* BTN_BG_NORMAL = "#2D8CFF";
inline constexpr const char* BTN_BG_HOVER = "#1B6EDC";
inline constexpr const char* BTN_FG = "white";
inline constexpr const char* BTN_ACTIVE_BG = "#155BB5";
inline constexpr const char* BTN_ACTIVE_FG = "white";

inline constexpr const char* DB_NAME = "morvaneTracker.db";

// Folders and files, fixed by load_config().
struct Paths {
    std::filesystem::path HOME_DIR;
    std::filesystem::path APP_ROOT;
    std::filesystem::path SCREENSHOT_FOLDER;
    std::filesystem::path DATABASE_FOLDER;
    std::filesystem::path DB_PATH;
    std::filesystem::path APP_TRAY_ICON;
    std::filesystem::path LOGO_PATH;
};

// Works the paths out from the user's home folder, which the caller asks the system for, and the
// resource folder of the program at `executable` (see get_resource_path). Creates nothing. An
// empty `home_dir` (the system could not say) throws std::runtime_error.
void load_config(const std::filesystem::path& home_dir,
                 const std::filesystem::path& executable = {});
// The paths of load_config(); calling it earlier is a programming error.
const Paths& paths();
// Paths for a given home folder and resource base, as load_config() forms them.
Paths make_paths(const std::filesystem::path& home_dir, const std::filesystem::path& resource_base);
// The folders themselves are made by setup_app_folders (store/app_folders.h).

// True from the dashboard's Start until its Stop; read by the session loops.
extern std::atomic<bool> tracking_active;

}  // namespace config
