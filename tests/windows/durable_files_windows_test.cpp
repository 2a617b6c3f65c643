// The Win32 way of a screenshot file to the disk: written and flushed, then renamed with
// write-through, never onto a file that is there already; in a folder whose name the ANSI code
// page cannot spell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/durable_files.h"

namespace {

namespace fs = std::filesystem;

std::string content(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DurableFilesWindows, AFlushedFileTakesAFreeNameAndNeverReplacesAnother) {
    const fs::path folder = fs::temp_directory_path() / L"\u017dofia \u4e2d screenshots";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    const fs::path kept = folder / L"ss_1.webp", partial = folder / L"ss_1.webp.part",
                   free_name = folder / L"ss_1-2.webp";
    std::ofstream(kept, std::ios::binary) << "earlier";
    const std::string bytes = "later";
    const auto written = write_file_to_disk(
        partial, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(content(partial), "later");

    const Result<bool> onto_kept = rename_on_disk_unless_taken(partial, kept);
    ASSERT_TRUE(onto_kept) << onto_kept.error().message;
    EXPECT_FALSE(*onto_kept);
    const Result<bool> onto_free = rename_on_disk_unless_taken(partial, free_name);
    ASSERT_TRUE(onto_free) << onto_free.error().message;
    EXPECT_TRUE(*onto_free);

    EXPECT_EQ(content(kept), "earlier");
    EXPECT_EQ(content(free_name), "later");
    EXPECT_FALSE(fs::exists(partial));

    // A folder that is gone: an error with the path, nothing written.
    const auto refused = write_file_to_disk(folder / L"missing" / L"ss_2.webp.part",
                                            {reinterpret_cast<const uint8_t*>(bytes.data()), 1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message.rfind("cannot create ", 0), 0u) << refused.error().message;
    fs::remove_all(folder, ignored);
}

}  // namespace
