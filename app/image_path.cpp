#include "app/image_path.h"

#include <system_error>

#include "platform/executable_path.h"

std::filesystem::path resource_base_folder() {
    std::error_code error;
    const std::filesystem::path executable = executable_path();
    if (!executable.empty()) {
        const std::filesystem::path installed = executable.parent_path() / "resources";
        if (std::filesystem::is_directory(installed, error))
            return installed;
    }
    std::filesystem::path working = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : working;
}

std::filesystem::path get_resource_path(std::string_view relative_path) {
    return resource_base_folder() / std::filesystem::path(relative_path);
}
