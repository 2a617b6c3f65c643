// On Windows the user's profile folder grants access to the user, SYSTEM and the
// administrators only, and what is created inside it inherits that list: the application
// folder, the database and the screenshots are private without further work.
#include "platform/private_files.h"

#include <cstdio>

Result<bool> make_folder_private(const std::filesystem::path&) {
    return false;
}

Status<> make_file_private(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        // Created as SQLite would create it; its rights come from the folder.
        FILE* created = _wfopen(file.c_str(), L"ab");
        if (created == nullptr)
            return Error{"cannot create " + file.string()};
        fclose(created);
    }
    return Ok{};
}

void restrict_new_files_to_owner() {}
