#include "bench/load_usage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

UsageWindow::Usage UsageWindow::read() const {
    Usage usage;
    if (_pid > 0) {
        std::ifstream stat("/proc/" + std::to_string(_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const size_t paren = text.rfind(')');
        if (paren != std::string::npos) {
            std::istringstream fields(text.substr(paren + 2));
            std::string field;
            for (int i = 3; i <= 15 && fields >> field; ++i) {
                if (i == 14 || i == 15)  // utime, stime
                    usage.service_ticks += std::stod(field);
            }
        }
        std::ifstream io("/proc/" + std::to_string(_pid) + "/io");
        std::string name, field;
        while (io >> name >> field) {
            if (name == "write_bytes:")
                usage.service_write_bytes = std::stod(field);
        }
    }
    std::ifstream cpu("/proc/stat");
    std::string name;
    double user = 0, nice = 0, system = 0;
    cpu >> name >> user >> nice >> system;
    usage.busy_ticks = user + nice + system;
    std::ifstream load("/proc/loadavg");
    std::string a, b, c;
    load >> a >> b >> c;
    usage.load_average = a + " " + b + " " + c;
    return usage;
}

void UsageWindow::report(double window_seconds, int uploads) const {
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double cpu = (_end.service_ticks - _begin.service_ticks) / ticks;
    const double written = _end.service_write_bytes - _begin.service_write_bytes;
    std::printf(
        "  service CPU %.2f cores, disk writes %.0f KB/s; machine busy %.2f of %ld cores; "
        "load average %s\n",
        cpu / window_seconds, written / 1024.0 / window_seconds,
        (_end.busy_ticks - _begin.busy_ticks) / ticks / window_seconds,
        sysconf(_SC_NPROCESSORS_ONLN), _end.load_average.c_str());
    if (uploads > 0) {
        std::printf("  per acknowledged upload (%d): service CPU %.2f ms, written %.1f KB\n",
                    uploads, 1000 * cpu / uploads, written / 1024.0 / uploads);
    }
    rusage own{};
    getrusage(RUSAGE_SELF, &own);
    std::printf("  generator CPU over the whole run: %.1f s\n",
                own.ru_utime.tv_sec + own.ru_stime.tv_sec +
                    (own.ru_utime.tv_usec + own.ru_stime.tv_usec) / 1e6);
}
