#include "platform/wayland/shared_memory.h"

#include <sys/mman.h>
#include <unistd.h>

SharedMemory::SharedMemory(size_t size) : _size(size) {
    _fd = memfd_create("veltra-wayland-buffer", MFD_CLOEXEC);
    if (_fd < 0 || ftruncate(_fd, static_cast<off_t>(size)) != 0)
        return;
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, _fd, 0);
    if (data != MAP_FAILED)
        _data = static_cast<uint8_t*>(data);
}

SharedMemory::~SharedMemory() {
    if (_data != nullptr)
        munmap(_data, _size);
    if (_fd >= 0)
        close(_fd);
}
