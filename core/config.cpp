#include "core/config.h"

#include <optional>
#include <stdexcept>

#include "core/image_path.h"

namespace config {

std::atomic<bool> tracking_active{false};

namespace {

std::optional<Paths> loaded_paths;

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

void load_config(const std::filesystem::path& home_dir, const std::filesystem::path& executable) {
    if (home_dir.empty())
        throw std::runtime_error("cannot determine the home folder");
    tracking_active = false;
    loaded_paths = make_paths(home_dir, resource_base_folder(executable));
}

const Paths& paths() {
    if (!loaded_paths)
        throw std::logic_error("config::paths() used before load_config()");
    return *loaded_paths;
}

}  // namespace config
