#pragma once
// The file name of a process's executable, as the window samplers record it.
#include <sys/types.h>

#include <optional>
#include <string>

// Without access to the process (another user's, or ended), none.
std::optional<std::string> executable_name(pid_t pid);
