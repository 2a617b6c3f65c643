// Window titles and executable names as the desktop hands them over: any bytes, valid UTF-8 or
// not, into website detection and the ".exe" removal. A page name is the title with the
// browser's name taken out and the white space around it trimmed: never longer, still UTF-8
// when the title was, with no white space left at either end; a name without ".exe" is kept.
#include <cstdint>
#include <string>

#include "property.h"
#include "tracking/activity_tracker.h"

namespace {

// The white space a trimmed page name may not start or end with: ASCII's, U+00A0 (no-break
// space), U+2003 (em space) and U+3000 (ideographic space), as UTF-8.
bool starts_or_ends_with_white_space(const std::string& text) {
    for (const std::string space :
         {" ", "\t", "\n", "\r", "\xC2\xA0", "\xE2\x80\x83", "\xE3\x80\x80"}) {
        if (text.rfind(space, 0) == 0)
            return true;
        if (text.size() >= space.size() &&
            text.compare(text.size() - space.size(), space.size(), space) == 0)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string title(reinterpret_cast<const char*>(data), size);
    if (const auto page = detect_domain(title)) {
        require(page->size() < title.size(), "a page name is shorter than its title");
        require(!is_valid_utf8(title) || is_valid_utf8(*page),
                "the page name of a UTF-8 title is UTF-8: " + *page);
        require(!is_valid_utf8(title) || !starts_or_ends_with_white_space(*page),
                "the page name is trimmed: '" + *page + "'");
    }
    const std::string program = strip_exe(title);
    require(program.size() <= title.size() && (title.size() - program.size()) % 4 == 0,
            "only whole \".exe\" are taken out");
    require(title.find(".exe") != std::string::npos || program == title,
            "a name without \".exe\" is kept as it is");
    return 0;
}
