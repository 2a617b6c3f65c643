#pragma once
// Files and folders that only the current user can reach: the application folder, the
// screenshots and the database hold window titles, websites and pictures of the screen.
// Never throws; failures come back as values.
#include <filesystem>

#include "core/result.h"

// Narrows an existing folder to its owner (0700 on POSIX systems). True when its rights were
// wider before and have been narrowed now.
Result<bool> make_folder_private(const std::filesystem::path& folder);

// Narrows an existing file to its owner: readable and writable by the owner only (0600). It works
// on the path and never opens the file, since closing any descriptor of a database file drops
// the locks that SQLite's connections in this process hold on it. SQLite gives the -wal, -shm
// and journal files it creates the rights of the database file.
Status<> make_file_private(const std::filesystem::path& file);

// From now on files and folders that the process creates are its owner's only, whatever the
// umask it was started with.
void restrict_new_files_to_owner();
