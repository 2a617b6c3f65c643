#pragma once
// The application's folders on disk: where the database and the screenshots are kept.
#include "core/config.h"

// Creates APP_ROOT, SCREENSHOT_FOLDER and DATABASE_FOLDER with their parents, each reachable by
// its owner only. Existing folders are no error; one with wider rights is narrowed, with one
// diagnostic line. A folder that cannot be created throws std::filesystem::filesystem_error
// naming the path; one that cannot be narrowed throws std::runtime_error.
void setup_app_folders(const config::Paths& paths);
inline void setup_app_folders() {
    setup_app_folders(config::paths());
}
