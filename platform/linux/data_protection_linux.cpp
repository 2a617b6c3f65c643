#include "platform/linux/data_protection_linux.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/base64.h"

namespace {

constexpr std::string_view kPrefix = "sb1:";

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

std::string errno_text(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

Result<Key> read_key(const std::filesystem::path& key_file) {
    FileDescriptor fd(::open(key_file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return Error{errno_text("cannot open key file", key_file)};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return Error{errno_text("cannot inspect key file", key_file)};
    if (!S_ISREG(info.st_mode))
        return Error{"key file " + key_file.string() + " is not a regular file"};
    if (info.st_uid != ::geteuid()) {
        return Error{"key file " + key_file.string() +
                     " belongs to another user; refusing to use it"};
    }
    if ((info.st_mode & 077) != 0) {
        return Error{"key file " + key_file.string() +
                     " can be read or written by other users; refusing to use it"};
    }
    Key key{};
    if (info.st_size != static_cast<off_t>(key.size()) ||
        ::read(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
        return Error{"key file " + key_file.string() + " is damaged (wrong size)"};
    }
    return key;
}

Result<Key> create_key(const std::filesystem::path& key_file) {
    const std::filesystem::path folder = key_file.parent_path();
    if (!folder.empty() && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        ::chmod(folder.c_str(), 0700);
    }
    // Written in full under a temporary name (mode 0600) and then linked into place, so that
    // no reader ever sees a partial key. link() never replaces a key that another process put
    // there meanwhile: that one wins and is read instead.
    std::string temporary = (folder / ("." + key_file.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return Error{errno_text("cannot create key file", key_file)};
    Key key{};
    randombytes_buf(key.data(), key.size());
    if (::write(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size()) ||
        ::fsync(fd.get()) != 0) {
        const Error error{errno_text("cannot write key file", temporary)};
        ::unlink(temporary.c_str());
        return error;
    }
    const int linked = ::link(temporary.c_str(), key_file.c_str());
    const int link_error = errno;
    ::unlink(temporary.c_str());
    if (linked != 0 && link_error == EEXIST)
        return read_key(key_file);
    if (linked != 0) {
        errno = link_error;
        return Error{errno_text("cannot create key file", key_file)};
    }
    return key;
}

class SecretBoxProtection final : public DataProtection {
  public:
    explicit SecretBoxProtection(std::filesystem::path key_file) : _key_file(std::move(key_file)) {}
    ~SecretBoxProtection() override { sodium_memzero(_key.data(), _key.size()); }

    Result<std::string> protect(std::string_view plain) override {
        if (auto loaded = load_key(); !loaded)
            return loaded.error();
        std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                           '\0');
        auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
        randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
        crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                              nonce, _key.data());
        return std::string(kPrefix) + base64_encode(sealed);
    }

    Result<std::string> unprotect(std::string_view stored) override {
        if (stored.substr(0, kPrefix.size()) != kPrefix) {
            return Error{"the stored value is not in a protected form this program knows"};
        }
        const auto sealed = base64_decode(stored.substr(kPrefix.size()));
        if (!sealed || sealed->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
            return Error{"the stored value is damaged"};
        }
        if (auto loaded = load_key(); !loaded)
            return loaded.error();
        const auto* nonce = reinterpret_cast<const unsigned char*>(sealed->data());
        std::string plain(sealed->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES,
                          '\0');
        if (crypto_secretbox_open_easy(
                reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                sealed->size() - crypto_secretbox_NONCEBYTES, nonce, _key.data()) != 0) {
            return Error{
                "the stored value cannot be unprotected: it was protected under another key or "
                "has been altered"};
        }
        return plain;
    }

  private:
    // Login workers and the UI thread share this object: the first load (which may create the
    // key) happens once, under the lock. The key never changes after it.
    Status<> load_key() {
        std::lock_guard lock(_load_mutex);
        if (_loaded)
            return Ok{};
        if (sodium_init() < 0)
            return Error{"libsodium could not be initialised"};
        struct stat info {};
        const bool missing = ::lstat(_key_file.c_str(), &info) != 0 && errno == ENOENT;
        Result<Key> key = missing ? create_key(_key_file) : read_key(_key_file);
        if (!key && missing)
            key = read_key(_key_file);  // another process may have made it
        if (!key)
            return key.error();
        _key = *key;
        sodium_memzero(key->data(), key->size());
        _loaded = true;
        return Ok{};
    }

    std::filesystem::path _key_file;
    std::mutex _load_mutex;
    Key _key{};
    bool _loaded = false;
};

}  // namespace

std::filesystem::path default_key_file() {
    std::filesystem::path base;
    if (const char* config_home = std::getenv("XDG_CONFIG_HOME"); config_home && *config_home) {
        base = config_home;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".config";
    }
    return base / "VeltraTracker" / "token.key";
}

std::unique_ptr<DataProtection> make_key_file_data_protection(
    const std::filesystem::path& key_file) {
    return std::make_unique<SecretBoxProtection>(key_file);
}

std::unique_ptr<DataProtection> make_user_data_protection() {
    return make_key_file_data_protection(default_key_file());
}
