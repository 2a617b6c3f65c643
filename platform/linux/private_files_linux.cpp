#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

Error error_for(const char* what, const std::filesystem::path& path, int error_number) {
    return Error{std::string(what) + " " + path.string() + ": " + std::strerror(error_number)};
}

// Closes the descriptor when it goes.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : _fd(fd) {}
    ~FileDescriptor() {
        if (_fd >= 0)
            ::close(_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return _fd; }

  private:
    int _fd;
};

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
    const FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (fd.get() < 0)
        return error_for("cannot open", file, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return error_for("cannot read the rights of", file, errno);
    const mode_t wanted = S_IRUSR | S_IWUSR;
    if ((info.st_mode & 07777) != wanted && ::fchmod(fd.get(), wanted) != 0)
        return error_for("cannot restrict", file, errno);
    return Ok{};
}

void restrict_new_files_to_owner() {
    ::umask(kOthersBits);
}
