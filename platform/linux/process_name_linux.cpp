// The executable behind /proc/PID/exe.
#include "platform/linux/process_name.h"

#include <filesystem>
#include <system_error>

std::optional<std::string> executable_name(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::error_code error;
    const std::filesystem::path link = "/proc/" + std::to_string(pid) + "/exe";
    std::string name = std::filesystem::read_symlink(link, error).filename().string();
    if (error || name.empty())
        return std::nullopt;
    // An executable replaced on disk while it runs (an update) keeps its name.
    const std::string deleted = " (deleted)";
    if (name.size() > deleted.size() && name.ends_with(deleted))
        name.resize(name.size() - deleted.size());
    return name;
}
