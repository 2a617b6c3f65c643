#include "tests/support/temp_home.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

TempHome::TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tracker-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    _path = pattern;
}

TempHome::~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}
