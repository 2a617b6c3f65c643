#pragma once
// The file name of a process's executable, read from /proc/PID/exe. No value without access
// to the process (another user's, or ended).
#include <sys/types.h>

#include <optional>
#include <string>

std::optional<std::string> executable_name(pid_t pid);
