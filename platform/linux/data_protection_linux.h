#pragma once
// Linux protection of secrets at rest: libsodium secretbox under a random per-user key kept in
// a file that only the user can read, outside the application folder.
#include <filesystem>
#include <memory>

#include "platform/data_protection.h"

// The key file: $XDG_CONFIG_HOME (or ~/.config) / VeltraTracker / token.key.
std::filesystem::path default_key_file();

// Protection under the key in key_file, made on first use. A key file that others can read or
// that belongs to someone else is refused, never used.
std::unique_ptr<DataProtection> make_key_file_data_protection(
    const std::filesystem::path& key_file);
