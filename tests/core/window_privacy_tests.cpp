#include "tracking/window_privacy.h"

#include <gtest/gtest.h>

#include <string>

#include "tracking/activity_tracker.h"

namespace {

using std::nullopt;
using std::optional;
using std::string;

// The titles that browsers write for their private windows, and where each form comes from.
// "\u2014" is the em dash, "\u200b" the zero-width space Edge puts into its own name.
struct TitleForm {
    const char* title;
    const char* source;
};
const TitleForm private_window_titles[] = {
    // Firefox (Windows and Linux): browser/locales/en-US/browser/browser.ftl as shipped in
    // Firefox's omni.ja,
    // browser-main-window-window-titles .data-content-title-private =
    // "{ $content-title } — { -brand-full-name } Private Browsing", and .data-title-private =
    // "{ -brand-full-name } Private Browsing" before a page has a title.
    {"Online banking \u2014 Mozilla Firefox Private Browsing", "Firefox browser.ftl"},
    {"Mozilla Firefox Private Browsing", "Firefox browser.ftl, no page title"},
    {"Start \u2014 Firefox Developer Edition Private Browsing",
     "Firefox browser.ftl, -brand-full-name of Developer Edition"},
    {"Start \u2014 Firefox Nightly Private Browsing",
     "Firefox browser.ftl, -brand-full-name of Nightly"},
    // Edge: "[InPrivate]" before the brand in Chromium-based Edge up to 2023, "(InPrivate)"
    // after it since; the brand carries U+200B after "Microsoft" (MicrosoftEdge/
    // WebView2Feedback issue 2455, "New tab - Personal - Microsoft\u200b Edge").
    {"My bank - [InPrivate] - Microsoft\u200b Edge", "Edge, WebView2Feedback #2455 brand form"},
    {"New tab - [InPrivate] - Microsoft Edge", "Edge as other trackers' tests record it"},
    {"Inbox - Microsoft\u200b Edge (InPrivate)", "Edge current form, U+200B brand"},
    {"Inbox - Microsoft Edge (InPrivate)", "Edge current form"},
    // Chrome and Chromium: the window title format for incognito profiles
    // (IDS_BROWSER_WINDOW_TITLE_FORMAT_INCOGNITO in Chromium's resources), "$1 - Google Chrome
    // (Incognito)" / "$1 - Chromium (Incognito)", as private-window filters of other desktop
    // trackers test it.
    {"New Tab - Google Chrome (Incognito)", "Chrome IDS_BROWSER_WINDOW_TITLE_FORMAT_INCOGNITO"},
    {"Trip notes - Google Chrome (Incognito)", "Chrome, as above"},
    {"New Tab - Chromium (Incognito)", "Chromium IDS_BROWSER_WINDOW_TITLE_FORMAT_INCOGNITO"},
    // Brave: its Chromium strings say "Private" where Chrome says "Incognito"; older versions
    // on Linux show only the private new-tab page's name (window rules in tiling-window-manager
    // configurations match "New Private Tab - Brave").
    {"Page - Brave (Private)", "Brave's private label"},
    {"New Private Tab - Brave", "Brave's private new-tab page"},
};

// Titles that only look similar: ordinary windows, and pages whose own name has the words.
const char* ordinary_titles[] = {
    "The private life of plants \u2014 Mozilla Firefox",
    "Private Browsing explained - Google Chrome",
    "Pricing - Google Chrome",
    "Private equity model.xlsx - Excel",
    "Notes (Private) - Editor",
    "Incognito (film) - Wikipedia - Brave",
    "New tab - Personal - Microsoft\u200b Edge",
    "InPrivate settings - Microsoft Edge",
    "",
};

TEST(PrivateBrowsingTitle, EveryBrowsersPrivateFormIsRecognisedAndNothingElse) {
    for (const auto& form : private_window_titles)
        EXPECT_TRUE(is_private_browsing_title(form.title))
            << form.title << " (" << form.source << ")";
    for (const char* title : ordinary_titles)
        EXPECT_FALSE(is_private_browsing_title(title)) << title;
}

const RecordOwner owner{3, 5, 7};

string describe(const ActivityRecord& record) {
    const string samples = std::to_string(record.active_seconds.value_or(-1));
    if (record.type == "WEB")
        return "WEB " + record.domain.value_or("?") + " | " + samples;
    return record.type + " " + record.app_name.value_or("-") + " | " +
           record.window_title.value_or("?") + " | " + samples;
}

TEST(WindowSegmentRecord, PrivateWindowsAreTheSitePrivateWindowWithTheirSamples) {
    for (const auto& form : private_window_titles) {
        EXPECT_EQ(describe(window_segment_record(owner, string("browser"), form.title, 4,
                                                 TitleSetting{}, detect_domain)),
                  "WEB Private window | 4")
            << form.source;
    }
}

// Real browser titles that the website detection missed before: Firefox's em dash and Edge's
// zero-width space.
TEST(WindowSegmentRecord, FirefoxAndEdgeTitlesAsTheyAreWrittenAreWebsites) {
    EXPECT_EQ(
        describe(window_segment_record(owner, string("firefox"), "Docs \u2014 Mozilla Firefox", 2,
                                       TitleSetting{}, detect_domain)),
        "WEB Docs | 2");
    EXPECT_EQ(describe(window_segment_record(owner, string("msedge"), "Mail - Microsoft\u200b Edge",
                                             2, TitleSetting{}, detect_domain)),
              "WEB Mail | 2");
}

TEST(WindowSegmentRecord, TitleSettingsLeaveTitlesOut) {
    const TitleSetting application{TitleSetting::Rule::application, {}};
    const TitleSetting listed{TitleSetting::Rule::listed, {"thunderbird", "Signal"}};
    struct Case {
        optional<string> app;
        string title;
        TitleSetting setting;
        string record;
    };
    const Case cases[] = {
        {"firefox", "Docs \u2014 Mozilla Firefox", application, "APP firefox | firefox | 1"},
        {"firefox", "Bank \u2014 Mozilla Firefox Private Browsing", application,
         "APP firefox | firefox | 1"},
        {"editor", "salary-2027.txt - Editor", application, "APP editor | editor | 1"},
        {nullopt, "Untitled", application, "APP - |  | 1"},
        {"thunderbird", "Letter from my doctor - Mozilla Thunderbird", listed,
         "APP thunderbird | thunderbird | 1"},
        {"signal", "Mum", listed, "APP signal | signal | 1"},  // any ASCII case
        {"editor", "plan.txt - Editor", listed, "APP editor | plan.txt - Editor | 1"},
        {"chrome", "Inbox - Google Chrome", listed, "WEB Inbox | 1"},
        {"firefox", "Bank \u2014 Mozilla Firefox Private Browsing", listed,
         "WEB Private window | 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            describe(window_segment_record(owner, c.app, c.title, 1, c.setting, detect_domain)),
            c.record)
            << c.title;
}

TEST(TitleSettingText, ReadsTheThreeFormsAndRefusesEmptyNames) {
    EXPECT_EQ(parse_title_setting("full")->rule, TitleSetting::Rule::full);
    EXPECT_EQ(parse_title_setting("application")->rule, TitleSetting::Rule::application);
    const auto listed = parse_title_setting(" thunderbird , OUTLOOK.exe,signal-desktop");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->rule, TitleSetting::Rule::listed);
    EXPECT_EQ(listed->left_out, (std::vector<string>{"thunderbird", "OUTLOOK", "signal-desktop"}));
    for (const char* bad : {"", " ", "a,,b", "a,", ",a", ".exe"})
        EXPECT_FALSE(parse_title_setting(bad)) << '"' << bad << '"';
}

}  // namespace
