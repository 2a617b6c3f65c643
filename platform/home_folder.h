#pragma once
// The current user's home folder: where the application folder lives. Empty when the system
// cannot say.
#include <filesystem>

std::filesystem::path home_folder();
