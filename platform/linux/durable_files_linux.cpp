// A file's bytes reach the disk with fsync on the file; a new name in a folder, from a creation
// or a rename, only with fsync on the folder itself.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/durable_files.h"

namespace fs = std::filesystem;

namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : _fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (_fd >= 0)
            ::close(_fd);
    }
    int get() const { return _fd; }
    explicit operator bool() const { return _fd >= 0; }
    // Closes now, for the caller to see the error that close can report.
    int close() {
        const int result = ::close(_fd);
        _fd = -1;
        return result;
    }

  private:
    int _fd;
};

Error error_for(const char* what, const fs::path& path, int error_number) {
    return Error{std::string(what) + " " + path.string() + ": " + std::strerror(error_number)};
}

fs::path folder_of(const fs::path& file) {
    const fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

Status<> sync_folder(const fs::path& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return error_for("cannot open", folder, errno);
    if (::fsync(fd.get()) != 0)
        return error_for("cannot flush", folder, errno);
    return Ok{};
}

}  // namespace

Status<> write_file_to_disk(const fs::path& file, std::span<const uint8_t> bytes) {
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd)
        return error_for("cannot create", file, errno);
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return error_for("cannot write", file, errno);
        written += static_cast<size_t>(count);
    }
    if (::fsync(fd.get()) != 0)
        return error_for("cannot flush", file, errno);
    if (fd.close() != 0)
        return error_for("cannot write", file, errno);
    return sync_folder(folder_of(file));
}

Result<bool> rename_on_disk_unless_taken(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == EEXIST)
            return false;
        if (error != EINVAL && error != ENOSYS)
            return error_for("cannot rename", from, error);
        // A file system without RENAME_NOREPLACE: a hard link never replaces a file either.
        if (::link(from.c_str(), to.c_str()) != 0) {
            if (errno == EEXIST)
                return false;
            return error_for("cannot rename", from, errno);
        }
        ::unlink(from.c_str());
    }
    if (const Status<> synced = sync_folder(folder_of(to)); !synced)
        return synced.error();
    return true;
}
