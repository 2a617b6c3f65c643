#include "platform/private_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

Error error_for(const char* what, const std::filesystem::path& path, int error_number) {
    return Error{std::string(what) + " " + path.string() + ": " + std::strerror(error_number)};
}

}  // namespace

Result<bool> make_folder_private(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return error_for("cannot read the rights of", folder, errno);
    if ((info.st_mode & kOthersBits) == 0 && (info.st_mode & S_IRWXU) == S_IRWXU)
        return false;
    if (::chmod(folder.c_str(), S_IRWXU) != 0)
        return error_for("cannot restrict", folder, errno);
    return (info.st_mode & kOthersBits) != 0;
}

Status<> make_file_private(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return error_for("cannot read the rights of", file, errno);
    const mode_t wanted = S_IRUSR | S_IWUSR;
    if ((info.st_mode & 07777) != wanted && ::chmod(file.c_str(), wanted) != 0)
        return error_for("cannot restrict", file, errno);
    return Ok{};
}

void restrict_new_files_to_owner() {
    ::umask(kOthersBits);
}
