// Window titles and executable names as the desktop hands them over: any bytes, valid UTF-8 or
// not, into website detection, the record a window's segment becomes, and the ".exe" removal.
// A page name is the title with the browser's name taken out and the white space around it
// trimmed: never longer, still UTF-8 when the title was, with no white space left at either
// end; a name without ".exe" is kept. A private browsing window's page name never reaches a
// record, whatever the title setting: the input is tried as a title of its own and as the page
// name in each form browsers give their private windows' titles.
#include <cstdint>
#include <string>
#include <string_view>

#include "property.h"
#include "tracking/activity_tracker.h"
#include "tracking/window_privacy.h"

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

// What browsers write after the page's name in a private window's title.
constexpr std::string_view kPrivateWindowEndings[] = {
    " \xE2\x80\x94 Mozilla Firefox Private Browsing",  // an em dash before the brand
    " \xE2\x80\x94 Firefox Nightly Private Browsing",
    " - [InPrivate] - Microsoft Edge",
    " - [InPrivate] - Microsoft\xE2\x80\x8B Edge",  // a zero-width space in the brand
    " - Microsoft Edge (InPrivate)",
    " - Microsoft\xE2\x80\x8B Edge (InPrivate)",
    " - Google Chrome (Incognito)",
    " - Chromium (Incognito)",
    " - Brave (Private)",
};

constexpr const char* kBrowser = "browser";

// The record of a private window under every title setting: the website "Private window",
// nothing of the page, whether the setting records titles or leaves the browser's out.
void require_private_window_record(const std::string& title) {
    const RecordOwner owner{3, 5, 7};
    const TitleSetting full{};
    const TitleSetting application{TitleSetting::Rule::application, {}};
    const TitleSetting browser_listed{TitleSetting::Rule::listed, {"mail", "Browser"}};
    const TitleSetting others_listed{TitleSetting::Rule::listed, {"mail"}};
    for (const TitleSetting* setting : {&full, &others_listed, &application, &browser_listed}) {
        const ActivityRecord record =
            window_segment_record(owner, std::string(kBrowser), title, 2, *setting, detect_domain);
        require(record.type == "WEB" && record.domain == PRIVATE_WINDOW_SITE &&
                    !record.window_title && record.active_seconds == 2,
                "a private window is the website \"Private window\": " + title);
    }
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
    if (is_private_browsing_title(title))
        require_private_window_record(title);
    for (const std::string_view ending : kPrivateWindowEndings) {
        const std::string private_title = title + std::string(ending);
        require(is_private_browsing_title(private_title),
                "a private window's title is known as one: " + private_title);
        require_private_window_record(private_title);
    }
    const std::string program = strip_exe(title);
    require(program.size() <= title.size() && (title.size() - program.size()) % 4 == 0,
            "only whole \".exe\" are taken out");
    require(title.find(".exe") != std::string::npos || program == title,
            "a name without \".exe\" is kept as it is");
    return 0;
}
