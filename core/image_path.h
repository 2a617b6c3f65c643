#pragma once
#include <filesystem>
#include <string_view>

// The folder below share/ in which an installed tree keeps the program's images; also the
// package's name (see cmake/packaging.cmake).
inline constexpr std::string_view DATA_FOLDER_NAME = "veltra-tracker";

// The folder that holds the program's resource files. For an installed tree, found relative
// to the executable so that a relocated or unpacked tree works as well as one under /usr:
// `<exe dir>/../share/veltra-tracker`, else the older `<exe dir>/resources`. Otherwise, as when
// run from a build tree, the working directory at the time of the call, made absolute.
// executable: the running program's path (empty when unknown).
std::filesystem::path resource_base_folder(const std::filesystem::path& executable);

// The base folder joined with relative_path. Does not test whether the file exists.
std::filesystem::path get_resource_path(std::string_view relative_path,
                                        const std::filesystem::path& executable);
