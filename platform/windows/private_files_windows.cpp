// On Windows the user's profile folder grants access to the user, SYSTEM and the
// administrators only, and what is created inside it inherits that list: the application
// folder, the database and the screenshots are private without further work.
#include "platform/private_files.h"

Result<bool> make_folder_private(const std::filesystem::path&) {
    return false;
}

Status<> make_file_private(const std::filesystem::path&) {
    return Ok{};
}

void restrict_new_files_to_owner() {}
