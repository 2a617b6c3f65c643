#pragma once
// Where the running program's executable lies (empty when the system cannot say).
#include <filesystem>

std::filesystem::path executable_path();
