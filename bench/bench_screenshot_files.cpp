// What putting a screenshot on the disk costs before its row is written: a 75 KB file (a
// 1920x1080 desktop at quality 45) flushed with its folder and renamed to a name never taken,
// against the same file written and renamed without any flush. The folder is beside the build
// (BENCH_FOLDER, default the system's temporary folder): on tmpfs a flush costs nothing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "screenshots/screenshot_files.h"
#include "screenshots/screenshot_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t SCREENSHOT_BYTES = 75'000;

fs::path fresh_folder() {
    const char* base = ::getenv("BENCH_FOLDER");
    std::string folder =
        ((base != nullptr ? fs::path(base) : fs::temp_directory_path()) / "bench-shots-XXXXXX")
            .string();
    if (::mkdtemp(folder.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return folder;
}

const std::vector<uint8_t>& screenshot_bytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> filled(SCREENSHOT_BYTES);
        for (size_t i = 0; i < filled.size(); ++i)
            filled[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
        return filled;
    }();
    return bytes;
}

void BM_WriteScreenshotFileToDisk(benchmark::State& state) {
    const fs::path folder = fresh_folder();
    auto utc = std::chrono::system_clock::time_point{std::chrono::hours{500'000}};
    for (auto _ : state) {
        utc += std::chrono::seconds{1};
        const Result<std::string> stored = write_screenshot_file(folder, utc, screenshot_bytes());
        if (!stored)
            state.SkipWithError(stored.error().message.c_str());
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_WriteScreenshotFileToDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The write before the flushes: an ofstream, then a rename that would replace a file.
void BM_WriteScreenshotFileWithoutFlush(benchmark::State& state) {
    const fs::path folder = fresh_folder();
    auto utc = std::chrono::system_clock::time_point{std::chrono::hours{500'000}};
    const std::vector<uint8_t>& bytes = screenshot_bytes();
    for (auto _ : state) {
        utc += std::chrono::seconds{1};
        const fs::path target = folder / screenshot_file_name(utc);
        fs::path partial = target;
        partial += ".part";
        std::ofstream(partial, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        fs::rename(partial, target);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_WriteScreenshotFileWithoutFlush)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
