#include "core/config.h"

#include <optional>
#include <stdexcept>

#include "core/diagnostics.h"
#include "core/image_path.h"
#include "platform/home_folder.h"
#include "platform/private_files.h"

namespace config {

std::atomic<bool> tracking_active{false};

namespace {

std::optional<Paths> loaded_paths;

std::filesystem::path known_home_folder() {
    std::filesystem::path home = home_folder();
    if (home.empty())
        throw std::runtime_error("cannot determine the home folder");
    return home;
}

}  // namespace

Paths make_paths(const std::filesystem::path& home_dir,
                 const std::filesystem::path& resource_base) {
    Paths result;
    result.HOME_DIR = home_dir;
    result.APP_ROOT = home_dir / APP_NAME;
    result.SCREENSHOT_FOLDER = result.APP_ROOT / "screenshots";
    result.DATABASE_FOLDER = result.APP_ROOT;
    result.DB_PATH = result.DATABASE_FOLDER / DB_NAME;
    result.APP_TRAY_ICON = resource_base / "icon64.png";
    result.LOGO_PATH = resource_base / "logo.png";
    return result;
}

void load_config(const std::filesystem::path& executable) {
    tracking_active = false;
    loaded_paths = make_paths(known_home_folder(), resource_base_folder(executable));
}

const Paths& paths() {
    if (!loaded_paths)
        throw std::logic_error("config::paths() used before load_config()");
    return *loaded_paths;
}

void setup_folders(const Paths& paths) {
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

}  // namespace config
