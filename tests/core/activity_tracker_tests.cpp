#include "tracking/activity_tracker.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/foreground_window.h"

namespace {

using std::nullopt;
using std::optional;
using std::string;

TEST(StripExe, RemovesEveryLowerCaseExeAnywhere) {
    const std::pair<string, string> cases[] = {
        {"editor.exe", "editor"},
        {"Setup.EXE", "Setup.EXE"},
        {"tool.exe.exe", "tool"},
        {"my.exec.exe", "myc"},
        {"firefox", "firefox"},
        {"Tool.Exe", "Tool.Exe"},
        {"..exeexe", ".exe"},  // one pass: what the removal joins stays
        {".exe", ""},
        {"Übersicht.exe", "Übersicht"},
    };
    for (const auto& [file_name, expected] : cases)
        EXPECT_EQ(strip_exe(file_name), expected) << file_name;
}

TEST(DetectDomain, FirstBrowserSuffixInListOrderIsRemovedAndTheRestTrimmed) {
    const std::pair<optional<string>, optional<string>> cases[] = {
        {"Inbox - Mail - Google Chrome", "Inbox - Mail"},
        {"Report - Opera GX", "Report"},
        {"Report - Opera", "Report"},
        {"Notes - Google Chrome - Google Chrome", "Notes"},
        {"A - Brave new world - Editor", "A new world - Editor"},
        {"News - google chrome", nullopt},
        {" - Safari", ""},
        {" - Safari - Safari  ", ""},
        {"Untitled - Editor", nullopt},
        {"", nullopt},
        {nullopt, nullopt},
        {"Docs - Mozilla Firefox", "Docs"},
        // As Firefox writes it on Windows and Linux (em dash), and Edge (a zero-width space in
        // its name).
        {"Docs \u2014 Mozilla Firefox", "Docs"},
        {"Mail - Microsoft\u200b Edge", "Mail"},
        {"Mail - Microsoft Edge", "Mail"},
        {"Home - Vivaldi", "Home"},
        {"Start - Chromium", "Start"},
        {"Onion - Tor Browser", "Onion"},
        // Chrome comes before Firefox in the list: the Firefox suffix stays.
        {"A - Mozilla Firefox - Google Chrome", "A - Mozilla Firefox"},
        {"A - Google Chrome - Mozilla Firefox", "A - Mozilla Firefox"},
        // Non-ASCII page names, and Unicode white space (tab, line break, no-break space,
        // ideographic space, em space, line separator) around them.
        {"Größe – Übersicht - Google Chrome", "Größe – Übersicht"},
        {"ニュース - Brave", "ニュース"},
        {"\t\u00a0\u3000Straße\u2003 - Mozilla Firefox", "Straße"},
        {"Café\n\u2028 - Safari", "Café"},
        // Not white space: zero-width space, and an ideographic comma that shares its first two
        // bytes with the ideographic space.
        {"\u200bPage\u3001 - Brave", "\u200bPage\u3001"},
        {"a - Brave b", "a b"},  // the suffix anywhere, not only at the end
    };
    for (const auto& [title, expected] : cases)
        EXPECT_EQ(detect_domain(title), expected) << title.value_or("(no value)");
}

TEST(DetectDomain, BrokenUtf8AtTheEndsIsKept) {
    EXPECT_EQ(detect_domain(string("\x80 x \xe3\x80 - Opera")), string("\x80 x \xe3\x80"));
    // An overlong form of a blank is not a blank.
    EXPECT_EQ(detect_domain(string("\xc0\xa0x - Opera")), string("\xc0\xa0x"));
}

class ScriptedForegroundWindow final : public ForegroundWindow {
  public:
    std::optional<ForegroundWindowInfo> current() override {
        if (fail)
            throw std::runtime_error("gone");
        return window;
    }
    std::optional<ForegroundWindowInfo> window;
    bool fail = false;
};

TEST(GetActiveWindowTitle, GivesProcessWithoutExeAndTitleOrAbsentValues) {
    struct Case {
        optional<ForegroundWindowInfo> window;
        WindowSample expected;
    };
    const Case cases[] = {
        {ForegroundWindowInfo{"Inbox - Google Chrome", "chrome.exe"},
         {"chrome", "Inbox - Google Chrome"}},
        {ForegroundWindowInfo{"Terminal", "xterm"}, {"xterm", "Terminal"}},
        {ForegroundWindowInfo{"", "Setup.EXE"}, {"Setup.EXE", ""}},
        // The process could not be named: the title still counts.
        {ForegroundWindowInfo{"Secret", nullopt}, {nullopt, "Secret"}},
        {nullopt, {nullopt, nullopt}},
    };
    for (const Case& c : cases) {
        ScriptedForegroundWindow source;
        source.window = c.window;
        EXPECT_EQ(get_active_window_title(source), c.expected);
    }
    ScriptedForegroundWindow failing;
    failing.fail = true;
    EXPECT_EQ(get_active_window_title(failing), (WindowSample{nullopt, nullopt}));
}

}  // namespace
