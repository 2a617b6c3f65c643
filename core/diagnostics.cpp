#include "core/diagnostics.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex& output_mutex() {
    static auto* mutex = new std::mutex();  // outlives detached threads at exit
    return *mutex;
}
}  // namespace

void print_diagnostic(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::lock_guard lock(output_mutex());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void print_diagnostic(std::string_view prefix, std::string_view detail) {
    std::string line(prefix);
    line += ' ';
    line += detail;
    print_diagnostic(line);
}
