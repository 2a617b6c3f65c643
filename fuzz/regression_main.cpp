// Runs a fuzz harness over every file of the folders it is given: the seed corpus (real
// documents, answers and titles; it must not be empty) and the inputs that once failed. A crash,
// a sanitizer report or a broken property (the harness aborts) fails the test.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        int inputs = 0;
        if (std::filesystem::is_directory(argv[index])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[index])) {
                const std::string name = entry.path().filename().string();
                if (!entry.is_regular_file() || name.front() == '.')
                    continue;
                std::ifstream file(entry.path(), std::ios::binary);
                const std::string bytes{std::istreambuf_iterator<char>(file), {}};
                std::printf("%s\n", name.c_str());
                std::fflush(stdout);
                LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()),
                                       bytes.size());
                ++inputs;
            }
        }
        std::printf("%d inputs from %s\n", inputs, argv[index]);
        if (index == 1 && inputs == 0) {
            std::fprintf(stderr, "the seed corpus %s is empty\n", argv[1]);
            return 1;
        }
    }
    return 0;
}
