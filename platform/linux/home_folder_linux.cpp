#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/home_folder.h"

std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}
