#include "core/image_path.h"

#include <system_error>

std::filesystem::path resource_base_folder(const std::filesystem::path& executable) {
    std::error_code error;
    if (!executable.empty()) {
        const std::filesystem::path bin = executable.parent_path();
        for (const std::filesystem::path& installed :
             {bin.parent_path() / "share" / DATA_FOLDER_NAME, bin / "resources"}) {
            if (std::filesystem::is_directory(installed, error))
                return installed;
        }
    }
    std::filesystem::path working = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : working;
}

std::filesystem::path get_resource_path(std::string_view relative_path,
                                        const std::filesystem::path& executable) {
    return resource_base_folder(executable) / std::filesystem::path(relative_path);
}
