#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/executable_path.h"

std::filesystem::path executable_path() {
    // GetModuleFileNameW truncates silently when the buffer is short (long paths can exceed
    // MAX_PATH), so grow until the result fits with room to spare.
    constexpr DWORD MAX_CHARS = 32768;  // the longest path Windows allows
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD written = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (written == 0)
            return {};
        if (written < size) {
            buffer.resize(written);
            return std::filesystem::path(buffer);
        }
        if (size >= MAX_CHARS)
            return {};
        buffer.resize(std::min<DWORD>(size * 2, MAX_CHARS));
    }
}
