// Loaded into a start of the program (LD_PRELOAD) to play the moment when the first instance
// comes up just after this start looked for it: the first connection to a socket whose path
// begins with LATE_FIRST_INSTANCE_PREFIX is refused, as if no one listened there yet; every
// later one goes through to the C library's connect.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    static std::atomic<bool> refused{false};
    static auto* real =
        reinterpret_cast<int (*)(int, const sockaddr*, socklen_t)>(dlsym(RTLD_NEXT, "connect"));
    const char* prefix = std::getenv("LATE_FIRST_INSTANCE_PREFIX");
    if (prefix != nullptr && address != nullptr && address->sa_family == AF_UNIX) {
        const auto* local = reinterpret_cast<const sockaddr_un*>(address);
        if (std::strncmp(local->sun_path, prefix, std::strlen(prefix)) == 0 &&
            !refused.exchange(true)) {
            errno = ECONNREFUSED;
            return -1;
        }
    }
    return real(fd, address, length);
}
