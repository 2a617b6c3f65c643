#pragma once
// Files and folders that only the current user can reach: the application folder, the
// screenshots and the database hold window titles, websites and pictures of the screen.
// Never throws; failures come back as values.
#include <filesystem>

#include "core/result.h"

// Narrows an existing folder to its owner (0700 on POSIX systems). True when its rights were
// wider before and have been narrowed now.
Result<bool> make_folder_private(const std::filesystem::path& folder);

// Creates the file when it is missing, readable and writable by its owner only (0600), and
// narrows an existing one to that. A file created this way passes its rights on to the files
// SQLite makes beside it (-wal, -shm, -journal).
Status<> make_file_private(const std::filesystem::path& file);

// From now on files and folders that the process creates are its owner's only, whatever the
// umask it was started with.
void restrict_new_files_to_owner();
