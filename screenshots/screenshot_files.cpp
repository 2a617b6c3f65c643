#include "screenshots/screenshot_files.h"

#include <mutex>
#include <system_error>
#include <vector>

#include "core/diagnostics.h"
#include "platform/durable_files.h"
#include "screenshots/screenshot_paths.h"
#include "store/database.h"

namespace fs = std::filesystem;

namespace {

// Far more screenshots of one second than any chain takes; past it something else is wrong.
constexpr int MOST_COPIES_OF_ONE_SECOND = 100;

// One writer at a time: two captures of the same second would otherwise share the partial file.
std::mutex& screenshot_writes() {
    static std::mutex* mutex = new std::mutex();  // threads may use it while the process ends
    return *mutex;
}

void remove_quietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

}  // namespace

Result<std::string> write_screenshot_file(const fs::path& folder,
                                          std::chrono::system_clock::time_point utc,
                                          std::span<const uint8_t> webp) {
    std::lock_guard lock(screenshot_writes());
    fs::path partial = path_from_utf8(stored_screenshot_path(folder, screenshot_file_name(utc)));
    partial += ".part";
    if (const Status<> written = write_file_to_disk(partial, webp); !written) {
        remove_quietly(partial);
        return written.error();
    }
    for (int copy = 1; copy <= MOST_COPIES_OF_ONE_SECOND; ++copy) {
        std::string stored = stored_screenshot_path(folder, screenshot_file_name(utc, copy));
        const Result<bool> renamed = rename_on_disk_unless_taken(partial, path_from_utf8(stored));
        if (!renamed) {
            remove_quietly(partial);
            return renamed.error();
        }
        if (*renamed)
            return stored;
    }
    remove_quietly(partial);
    return Error{"no free name for another screenshot of " + path_to_utf8(partial)};
}

void discard_unfinished_screenshots(const fs::path& folder, const fs::path& db_path) {
    std::vector<fs::path> empty_files;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        if (entry->path().extension() == ".part")
            remove_quietly(entry->path());
        else if (entry->is_regular_file(ignored) && entry->file_size(ignored) == 0)
            empty_files.push_back(entry->path());
    }
    if (empty_files.empty())
        return;
    try {
        Database db(db_path, DEFAULT_BUSY_TIMEOUT);
        // On the first start the table is not there yet.
        const bool has_rows = db.fetch_one(
                                    "SELECT 1 FROM sqlite_master WHERE type='table' AND "
                                    "name='screenshots'")
                                  .has_value();
        for (const fs::path& file : empty_files) {
            const std::string stored =
                stored_screenshot_path(folder, path_to_utf8(file.filename()));
            int rows_removed = 0;
            if (has_rows) {
                // The row first, as the upload loop does: a file without a row is harmless.
                db.execute("DELETE FROM screenshots WHERE photo_path=?", {stored});
                rows_removed = db.changes();
            }
            remove_quietly(file);
            print_diagnostic(rows_removed > 0 ? "Empty screenshot file and its row removed:"
                                              : "Empty screenshot file removed:",
                             stored);
        }
    } catch (const DbError& db_error) {
        print_diagnostic("Empty screenshot files kept:", db_error.what());
    }
}
