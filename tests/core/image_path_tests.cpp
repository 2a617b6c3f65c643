#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/image_path.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

// Restores the working directory when a test ends, whether it passed or not.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const fs::path& folder) : _previous(fs::current_path()) {
        fs::current_path(folder);
    }
    ~WorkingDirectory() { fs::current_path(_previous); }

  private:
    fs::path _previous;
};

struct LayoutCase {
    const char* name;
    std::vector<std::string> folders;  // made below the tree's root
    std::string expected_base;         // relative to the root; empty: the working directory
};

// The program lies in <root>/bin; the working directory is a separate empty folder.
TEST(ImagePathTest, BaseFolderFollowsTheTreeTheProgramLiesIn) {
    const std::vector<LayoutCase> cases = {
        {"installed tree", {"bin", "share/veltra-tracker"}, "share/veltra-tracker"},
        {"older tree with resources beside the program", {"bin/resources"}, "bin/resources"},
        {"both: the shared-data folder wins",
         {"bin/resources", "share/veltra-tracker"},
         "share/veltra-tracker"},
        {"another package's shared data", {"bin", "share/other-program"}, ""},
        {"build tree", {"bin"}, ""},
    };
    for (const LayoutCase& layout : cases) {
        SCOPED_TRACE(layout.name);
        TempHome root;
        TempHome working;
        for (const std::string& folder : layout.folders)
            fs::create_directories(root.path() / folder);
        const WorkingDirectory in(working.path());
        const fs::path expected =
            layout.expected_base.empty() ? working.path() : root.path() / layout.expected_base;
        EXPECT_EQ(get_resource_path("icon64.png", root.path() / "bin" / "veltra-tracker"),
                  expected / "icon64.png");
    }
}

}  // namespace
