// Desktop entries (the XDG desktop entry format): the Exec key of the [Desktop Entry] group.
#include <cstdlib>
#include <fstream>

#include "platform/wayland/application_name.h"

namespace {

// Entries are small; a longer file is not one.
constexpr std::uintmax_t max_entry_bytes = 1024 * 1024;

std::vector<std::filesystem::path> split_dirs(const char* value, const char* fallback) {
    const std::string text = value && *value ? value : fallback;
    std::vector<std::filesystem::path> dirs;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(':', start), text.size());
        // XDG base directories are absolute by definition: a relative entry is ignored.
        if (end > start && text[start] == '/')
            dirs.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return dirs;
}

// The first word of an Exec value, its quoting undone ("\"/opt/My App/run\" %f").
std::string first_word(const std::string& exec, size_t& position) {
    while (position < exec.size() && exec[position] == ' ')
        ++position;
    std::string word;
    if (position < exec.size() && exec[position] == '"') {
        for (++position; position < exec.size() && exec[position] != '"'; ++position) {
            if (exec[position] == '\\' && position + 1 < exec.size())
                ++position;
            word += exec[position];
        }
        ++position;
        return word;
    }
    for (; position < exec.size() && exec[position] != ' '; ++position)
        word += exec[position];
    return word;
}

// The program an Exec line runs: past an "env VAR=value ..." prefix, its file name.
std::optional<std::string> program_of(const std::string& exec) {
    size_t position = 0;
    std::string word = first_word(exec, position);
    if (word == "env" || word.ends_with("/env")) {
        do
            word = first_word(exec, position);
        while (word.find('=') != std::string::npos);
    }
    std::string name = std::filesystem::path(word).filename().string();
    if (name.empty())
        return std::nullopt;
    return name;
}

std::optional<std::string> exec_of_entry(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error) ||
        std::filesystem::file_size(file, error) > max_entry_bytes || error)
        return std::nullopt;
    std::ifstream in(file);
    std::string line;
    bool in_main_group = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with('[')) {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (in_main_group && line.starts_with("Exec")) {
            const size_t equals = line.find('=');
            if (equals == std::string::npos || line.find_first_not_of(' ', 4) != equals)
                continue;
            return line.substr(equals + 1);
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path> xdg_data_dirs() {
    std::vector<std::filesystem::path> dirs;
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home == '/') {
        dirs.emplace_back(data_home);
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        dirs.push_back(std::filesystem::path(home) / ".local/share");
    }
    for (auto& dir : split_dirs(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        dirs.push_back(std::move(dir));
    return dirs;
}

std::optional<std::string> desktop_entry_executable(
    const std::string& app_id, const std::vector<std::filesystem::path>& data_dirs) {
    // An app_id is a name, never a path: "../x" must not reach outside the folders.
    if (app_id.empty() || app_id.find('/') != std::string::npos || app_id.starts_with('.'))
        return std::nullopt;
    for (const auto& dir : data_dirs) {
        const auto exec = exec_of_entry(dir / "applications" / (app_id + ".desktop"));
        if (exec)
            return program_of(*exec);
    }
    return std::nullopt;
}
