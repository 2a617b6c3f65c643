// The Win32 way of a screenshot file to the disk: written and flushed, then renamed with
// write-through, never onto a file that is there already; in a folder whose name the ANSI code
// page cannot spell.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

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
    const auto written =
        write_file_to_disk(partial, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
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

// A scanner that opens the new file as anti-virus programs do (reading, sharing neither writes
// nor deletion) refuses its rename while it holds the file: a capture waits for a scanner that
// lets go within a moment, and gives up with an error, the file left in place, on one that does
// not.
TEST(DurableFilesWindows, ARenameWaitsBrieflyForAProgramHoldingTheNewFile) {
    struct Case {
        const char* scanner;
        bool lets_go;
    };
    const fs::path folder = fs::temp_directory_path() / L"held screenshots";
    std::error_code ignored;
    for (const Case& c : {Case{"lets go after 100 ms", true}, Case{"holds on", false}}) {
        SCOPED_TRACE(c.scanner);
        fs::remove_all(folder, ignored);
        fs::create_directories(folder);
        const fs::path partial = folder / L"ss_1.webp.part", done = folder / L"ss_1.webp";
        const std::string bytes = "capture";
        ASSERT_TRUE(write_file_to_disk(
            partial, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
        const HANDLE held = CreateFileW(partial.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        // What the scanner does to a plain rename: it is refused.
        ASSERT_FALSE(MoveFileExW(partial.c_str(), done.c_str(), MOVEFILE_WRITE_THROUGH));
        const DWORD refusal = GetLastError();
        EXPECT_TRUE(refusal == ERROR_SHARING_VIOLATION || refusal == ERROR_ACCESS_DENIED)
            << refusal;

        std::thread scanner;
        if (c.lets_go)
            scanner = std::thread([held] {
                Sleep(100);  // how long this scanner reads the file
                CloseHandle(held);
            });
        const Result<bool> renamed = rename_on_disk_unless_taken(partial, done);
        if (c.lets_go) {
            scanner.join();
            ASSERT_TRUE(renamed) << renamed.error().message;
            EXPECT_TRUE(*renamed);
            EXPECT_EQ(content(done), "capture");
            EXPECT_FALSE(fs::exists(partial));
        } else {
            CloseHandle(held);
            ASSERT_FALSE(renamed);
            EXPECT_EQ(renamed.error().message.rfind("cannot rename ", 0), 0u)
                << renamed.error().message;
            EXPECT_EQ(content(partial), "capture");
            EXPECT_FALSE(fs::exists(done));
        }
    }
    fs::remove_all(folder, ignored);
}

}  // namespace
