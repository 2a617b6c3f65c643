#pragma once
// The program's folders and database in a test's home folder, as start-up leaves them.
#include <gtest/gtest.h>

#include "core/config.h"
#include "store/app_folders.h"
#include "store/db_init.h"

inline config::Paths prepare_tracker_folders(const std::filesystem::path& home) {
    config::Paths paths = config::make_paths(home, home);
    setup_app_folders(paths);
    testing::internal::CaptureStdout();  // init_db's line belongs to start-up's tests
    init_db(paths.DB_PATH);
    testing::internal::GetCapturedStdout();
    return paths;
}
