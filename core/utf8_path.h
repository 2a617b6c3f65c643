#pragma once
// Paths as UTF-8 text and back, the same on every platform. On Windows a path made from a
// std::string, and a file opened by one (std::ifstream, fopen), read the text in the ANSI code
// page: a profile folder such as C:\Users\José is then a different, missing folder. So text
// that names a file becomes a path through these, and files are opened by path.
#include <filesystem>
#include <string>

std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(const std::string& text);
