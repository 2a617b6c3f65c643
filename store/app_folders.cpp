#include "store/app_folders.h"

#include <stdexcept>
#include <system_error>

#include "core/diagnostics.h"
#include "platform/private_files.h"

void setup_app_folders(const config::Paths& paths) {
    for (const auto* folder : {&paths.APP_ROOT, &paths.SCREENSHOT_FOLDER, &paths.DATABASE_FOLDER}) {
        std::error_code error;
        const bool existed = std::filesystem::is_directory(*folder, error);
        std::filesystem::create_directories(*folder, error);
        if (error || !std::filesystem::is_directory(*folder)) {
            if (!error)
                error = std::make_error_code(std::errc::not_a_directory);
            throw std::filesystem::filesystem_error("cannot create folder", *folder, error);
        }
        // Owner only, whatever the umask: the folders hold window titles and screen pictures.
        const Result<bool> narrowed = make_folder_private(*folder);
        if (!narrowed)
            throw std::runtime_error(narrowed.error().message);
        if (existed && *narrowed)
            print_diagnostic("Restricted folder to its owner:", folder->string());
    }
}
