// Naming the application of a Wayland window from its app_id's desktop entry, in the data
// folders of the XDG base directories.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/wayland/application_name.h"
#include "tests/support/temp_home.h"

namespace {

void write_entry(const std::filesystem::path& data_dir, const std::string& app_id,
                 const std::string& text) {
    std::filesystem::create_directories(data_dir / "applications");
    std::ofstream(data_dir / "applications" / (app_id + ".desktop")) << text;
}

TEST(DesktopEntryTest, TheExecLineNamesTheExecutable) {
    const struct {
        const char* entry;
        std::optional<std::string> executable;
    } cases[] = {
        {"[Desktop Entry]\nName=Web\nExec=/usr/lib/firefox-esr/firefox-esr %u\n", "firefox-esr"},
        {"[Desktop Entry]\r\nExec=gedit --new-window\r\n", "gedit"},
        {"[Desktop Entry]\nExec=\"/opt/My App/run app\" %f\n", "run app"},
        {"[Desktop Entry]\nExec=env LANG=C GDK_BACKEND=x11 /usr/bin/editor\n", "editor"},
        // Exec of another group (an action) is not the application's.
        {"[Desktop Action new]\nExec=/usr/bin/other\n[Desktop Entry]\nExec = /usr/bin/main\n",
         "main"},
        {"[Desktop Entry]\nExecutable=/usr/bin/wrong\nName=No Exec\n", std::nullopt},
    };
    for (const auto& each : cases) {
        TempHome data;
        write_entry(data.path(), "org.example.App", each.entry);
        EXPECT_EQ(desktop_entry_executable("org.example.App", {data.path()}), each.executable)
            << each.entry;
    }
}

TEST(DesktopEntryTest, TheFirstDataFolderThatHasTheEntryWins) {
    TempHome home;
    TempHome system;
    write_entry(home.path() / "data", "tool", "[Desktop Entry]\nExec=/home/u/bin/my-tool\n");
    write_entry(system.path(), "tool", "[Desktop Entry]\nExec=/usr/bin/tool\n");
    write_entry(system.path(), "other", "[Desktop Entry]\nExec=/usr/bin/other\n");
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", ("relative/ignored:" + system.path().string()).c_str(), 1);
    const auto dirs = xdg_data_dirs();
    ASSERT_EQ(dirs, (std::vector<std::filesystem::path>{home.path() / "data", system.path()}));
    EXPECT_EQ(desktop_entry_executable("tool", dirs), "my-tool");
    EXPECT_EQ(desktop_entry_executable("other", dirs), "other");
    EXPECT_EQ(desktop_entry_executable("missing", dirs), std::nullopt);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
}

TEST(DesktopEntryTest, AnAppIdNeverReachesOutsideTheApplicationsFolder) {
    TempHome data;
    write_entry(data.path(), "real", "[Desktop Entry]\nExec=/usr/bin/real\n");
    std::ofstream(data.path() / "outside.desktop") << "[Desktop Entry]\nExec=/usr/bin/outside\n";
    for (const char* app_id : {"../outside", "", "/etc/passwd", ".."})
        EXPECT_EQ(desktop_entry_executable(app_id, {data.path()}), std::nullopt) << app_id;
    EXPECT_EQ(desktop_entry_executable("real", {data.path()}), "real");
}

}  // namespace
