// Window titles and executable names as the desktop hands them over: any bytes, valid UTF-8 or
// not, into website detection and the ".exe" removal.
#include <cstdint>
#include <string>

#include "tracking/activity_tracker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string title(reinterpret_cast<const char*>(data), size);
    const auto domain = detect_domain(title);
    if (domain && domain->size() > title.size())
        __builtin_trap();  // a page name is never longer than its title
    (void)strip_exe(title);
    return 0;
}
