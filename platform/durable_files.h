#pragma once
// Files that are whole on the disk when the call returns, so that a row written afterwards never
// points at a file that a power cut left empty or without its name. Never throws; failures come
// back as values.
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.h"

// Creates `file` (or empties an existing one), writes `bytes` and has the system put them on the
// disk, with the folder's entry for the file, before returning.
Status<> write_file_to_disk(const std::filesystem::path& file, std::span<const uint8_t> bytes);

// Gives the file `from` the name `to` unless something already bears that name: then nothing
// changes and the result is false. Never replaces a file, also when another process takes the
// name at the same moment. Once true comes back, the new name is on the disk.
Result<bool> rename_on_disk_unless_taken(const std::filesystem::path& from,
                                         const std::filesystem::path& to);
