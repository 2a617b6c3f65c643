// A file's bytes reach the disk with FlushFileBuffers. NTFS journals its folders itself, and
// MoveFileExW with MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk; without
// MOVEFILE_REPLACE_EXISTING it never replaces a file.
#include <windows.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "platform/durable_files.h"

namespace fs = std::filesystem;

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

Error win32_error(const char* what, const fs::path& path, DWORD code) {
    const std::u8string name = path.u8string();
    return Error{std::string(what) + " " + std::string(name.begin(), name.end()) +
                 " (Windows error " + std::to_string(code) + ")"};
}

// An anti-virus scanner or an indexer opens a new file to read it, without letting it be
// renamed: for that moment (milliseconds, at most about a second) a rename is refused with a
// sharing violation or access denied. The rename is tried again after each of these waits.
constexpr std::array<DWORD, 7> RETRY_WAITS_MS = {10, 20, 40, 80, 160, 320, 640};  // 1.27 s

bool held_by_another_program(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

}  // namespace

Status<> write_file_to_disk(const fs::path& file, std::span<const uint8_t> bytes) {
    const HANDLE opened = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return win32_error("cannot create", file, GetLastError());
    FileHandle handle(opened);
    size_t written = 0;
    while (written < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1u << 30));
        DWORD count = 0;
        if (!WriteFile(handle.get(), bytes.data() + written, chunk, &count, nullptr))
            return win32_error("cannot write", file, GetLastError());
        written += count;
    }
    if (!FlushFileBuffers(handle.get()))
        return win32_error("cannot flush", file, GetLastError());
    return Ok{};
}

Result<bool> rename_on_disk_unless_taken(const fs::path& from, const fs::path& to) {
    for (size_t attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            return false;
        if (!held_by_another_program(error) || attempt == RETRY_WAITS_MS.size())
            return win32_error("cannot rename", from, error);
        Sleep(RETRY_WAITS_MS[attempt]);
    }
}
