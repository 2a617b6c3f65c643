#pragma once
// An anonymous shared-memory file mapped into our address space, to hand to the compositor as a
// wl_shm pool; unmapped and closed on destruction.
#include <cstddef>
#include <cstdint>

class SharedMemory {
  public:
    explicit SharedMemory(size_t size);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    bool ok() const { return _data != nullptr; }
    int fd() const { return _fd; }
    size_t size() const { return _size; }
    uint8_t* data() const { return _data; }

  private:
    size_t _size = 0;
    int _fd = -1;
    uint8_t* _data = nullptr;
};
