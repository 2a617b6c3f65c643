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

// Each language's private window beside its ordinary twin: the same page in an ordinary window of
// the same browser, or a page whose own name is the private label. The forms are those of the
// browsers' localisation files (Firefox: browser.ftl of mozilla-l10n/firefox-l10n; Chrome:
// message 6751344591405861699 of chromium's generated_resources_<lang>.xtb).
struct LanguageForms {
    const char* language;
    const char* private_title;
    const char* ordinary_twin;
};
const LanguageForms private_forms_by_language[] = {
    {"de Firefox", "Bank \u2014 Mozilla Firefox Privater Modus", "Bank \u2014 Mozilla Firefox"},
    {"de Firefox, no page", "Mozilla Firefox Privater Modus",
     "Privater Modus \u2014 Mozilla Firefox"},
    {"de Chrome", "Bank - Google Chrome (anonym)", "Bank - Google Chrome"},
    {"fr Firefox", "Banque \u2014 Navigation priv\u00e9e de Mozilla Firefox",
     "Banque \u2014 Mozilla Firefox"},
    {"fr Firefox, no page", "Navigation priv\u00e9e de Mozilla Firefox",
     "Navigation priv\u00e9e de Mozilla Firefox \u2014 Mozilla Firefox"},
    {"fr Chrome", "Banque - Google Chrome (Navigation priv\u00e9e)", "Banque - Google Chrome"},
    {"es Firefox", "Banco \u2014 Mozilla Firefox Navegaci\u00f3n privada",
     "Banco \u2014 Mozilla Firefox"},
    {"es Firefox, older", "Banco - Mozilla Firefox (Navegaci\u00f3n privada)",
     "Navegaci\u00f3n privada - Mozilla Firefox"},
    {"es Chrome", "Banco - Google Chrome (inc\u00f3gnito)", "Banco - Google Chrome"},
    {"it Firefox", "Banca \u2014 Mozilla Firefox Navigazione anonima",
     "Banca \u2014 Mozilla Firefox"},
    {"it Chrome", "Banca - Google Chrome (In incognito)", "Banca - Google Chrome"},
    {"pt-BR Firefox", "Banco - Mozilla Firefox (Navega\u00e7\u00e3o privativa)",
     "Banco - Mozilla Firefox"},
    {"pt-BR Chrome", "Banco - Google Chrome (Modo an\u00f4nimo)", "Banco - Google Chrome"},
    {"pl Firefox", "Bank \u2014 Mozilla Firefox \u2014 tryb prywatny",
     "Bank \u2014 Mozilla Firefox"},
    {"pl Firefox, older", "Bank \u2014 Mozilla Firefox (tryb prywatny)",
     "tryb prywatny \u2014 Mozilla Firefox"},
    {"pl Chrome", "Bank - Google Chrome (Incognito)", "Incognito - Google Chrome"},
    {"ru Firefox",
     "\u0411\u0430\u043d\u043a \u2014 \u041f\u0440\u0438\u0432\u0430\u0442\u043d\u044b\u0439 "
     "\u043f\u0440\u043e\u0441\u043c\u043e\u0442\u0440 Mozilla Firefox",
     "\u0411\u0430\u043d\u043a \u2014 Mozilla Firefox"},
    {"ru Firefox, older",
     "\u0411\u0430\u043d\u043a \u2014 Mozilla Firefox "
     "(\u041f\u0440\u0438\u0432\u0430\u0442\u043d\u044b\u0439 "
     "\u0440\u0435\u0436\u0438\u043c)",
     "\u041f\u0440\u0438\u0432\u0430\u0442\u043d\u044b\u0439 \u0440\u0435\u0436\u0438\u043c \u2014 "
     "Mozilla Firefox"},
    {"ru Chrome",
     "\u0411\u0430\u043d\u043a - Google Chrome "
     "(\u0438\u043d\u043a\u043e\u0433\u043d\u0438\u0442\u043e)",
     "\u0411\u0430\u043d\u043a - Google Chrome"},
    {"ja Firefox",
     "\u9280\u884c \u2014 Mozilla Firefox "
     "\u30d7\u30e9\u30a4\u30d9\u30fc\u30c8\u30d6\u30e9\u30a6\u30b8\u30f3\u30b0",
     "\u9280\u884c \u2014 Mozilla Firefox"},
    {"ja Chrome",
     "\u9280\u884c - Google Chrome\uff08\u30b7\u30fc\u30af\u30ec\u30c3\u30c8 "
     "\u30e2\u30fc\u30c9\uff09",
     "\u9280\u884c - Google Chrome"},
    {"zh-CN Firefox", "\u94f6\u884c \u2014 Mozilla Firefox \u9690\u79c1\u6d4f\u89c8",
     "\u94f6\u884c \u2014 Mozilla Firefox"},
    {"zh-CN Chrome", "\u94f6\u884c - Google Chrome\uff08\u65e0\u75d5\uff09",
     "\u94f6\u884c - Google Chrome"},
    {"zh-CN Chromium", "\u94f6\u884c - Chromium\uff08\u65e0\u75d5\uff09",
     "\u94f6\u884c\uff08\u65e0\u75d5\uff09 - Chromium"},
};

TEST(PrivateBrowsingTitle, EachLanguagesPrivateFormIsRecognisedAndItsOrdinaryTwinIsNot) {
    for (const auto& forms : private_forms_by_language) {
        EXPECT_TRUE(is_private_browsing_title(forms.private_title)) << forms.language;
        EXPECT_FALSE(is_private_browsing_title(forms.ordinary_twin)) << forms.language;
    }
}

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
         "WEB Private window | 1"},
        {"editor", "salary-2027.txt - Editor", application, "APP editor | editor | 1"},
        {nullopt, "Untitled", application, "APP - | (unknown application) | 1"},
        {"thunderbird", "Letter from my doctor - Mozilla Thunderbird", listed,
         "APP thunderbird | thunderbird | 1"},
        {"signal", "Mum", listed, "APP signal | signal | 1"},  // any ASCII case
        {"editor", "plan.txt - Editor", listed, "APP editor | plan.txt - Editor | 1"},
        {"chrome", "Inbox - Google Chrome", listed, "WEB Inbox | 1"},
        {"firefox", "Bank \u2014 Mozilla Firefox Private Browsing", listed,
         "WEB Private window | 1"},
        {"thunderbird", "Bank \u2014 Mozilla Firefox Private Browsing", listed,
         "WEB Private window | 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            describe(window_segment_record(owner, c.app, c.title, 1, c.setting, detect_domain)),
            c.record)
            << c.title;
}

// Windows reports the executable's name, and the sampler removes only a lower-case ".exe": a
// listed name matches whatever the case of either name and of a trailing ".exe", and the record
// keeps the name as reported. Linux names have no ".exe" and are compared as they are.
TEST(WindowSegmentRecord, ListedNamesMatchWindowsNamesInAnyCase) {
    struct Case {
        const char* executable;  // the file name Windows reports
        const char* setting;
        const char* record;
    };
    const Case cases[] = {
        {"OUTLOOK.EXE", "OUTLOOK", "APP OUTLOOK.EXE | OUTLOOK.EXE | 1"},
        {"OUTLOOK.EXE", "outlook.exe", "APP OUTLOOK.EXE | OUTLOOK.EXE | 1"},
        {"Outlook.exe", "OUTLOOK", "APP Outlook | Outlook | 1"},
        {"WINWORD.EXE", "winword", "APP WINWORD.EXE | WINWORD.EXE | 1"},
        {"EXCEL.EXE", "thunderbird, Excel.Exe", "APP EXCEL.EXE | EXCEL.EXE | 1"},
        {"tool.exe.exe", "tool", "APP tool | tool | 1"},
        {"TOOL.EXE.EXE", "tool", "APP TOOL.EXE.EXE | TOOL.EXE.EXE | 1"},
        {"OUTLOOK.EXE", "outlook-web", "APP OUTLOOK.EXE | Inbox - Outlook | 1"},
        {"signal-desktop", "signal-desktop", "APP signal-desktop | signal-desktop | 1"},
        {"signal-desktop", "signal", "APP signal-desktop | Inbox - Outlook | 1"},
        {"thunderbird-bin", "thunderbird", "APP thunderbird-bin | Inbox - Outlook | 1"},
    };
    for (const Case& c : cases) {
        const auto setting = parse_title_setting(c.setting);
        ASSERT_TRUE(setting) << c.setting;
        EXPECT_EQ(describe(window_segment_record(owner, strip_exe(c.executable), "Inbox - Outlook",
                                                 1, *setting, detect_domain)),
                  c.record)
            << c.executable << " / " << c.setting;
    }
}

TEST(TitleSettingText, ReadsTheThreeFormsAndRefusesEmptyNames) {
    EXPECT_EQ(parse_title_setting("full")->rule, TitleSetting::Rule::full);
    EXPECT_EQ(parse_title_setting("application")->rule, TitleSetting::Rule::application);
    const auto listed = parse_title_setting(" thunderbird , OUTLOOK.EXE,signal-desktop");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->rule, TitleSetting::Rule::listed);
    EXPECT_EQ(listed->left_out, (std::vector<string>{"thunderbird", "OUTLOOK", "signal-desktop"}));
    for (const char* bad : {"", " ", "a,,b", "a,", ",a", ".exe", ".EXE"})
        EXPECT_FALSE(parse_title_setting(bad)) << '"' << bad << '"';
}

}  // namespace
