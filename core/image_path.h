#pragma once
#include <filesystem>
#include <string_view>

// The folder that holds the program's resource files: the "resources" folder installed beside
// the executable when the program runs from its installed package, otherwise the working
// directory at the time of the call, made absolute. executable: the running program's path
// (empty when unknown).
std::filesystem::path resource_base_folder(const std::filesystem::path& executable);

// The base folder joined with relative_path. Does not test whether the file exists.
std::filesystem::path get_resource_path(std::string_view relative_path,
                                        const std::filesystem::path& executable);
