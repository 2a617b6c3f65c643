#pragma once
// What of a window is recorded: private browsing windows never by their page's name, and the
// deployment's title setting (every title, application names only, or some applications'
// titles left out).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tracking/activity_record.h"

// The website a private browsing window's time is recorded under.
inline constexpr std::string_view PRIVATE_WINDOW_SITE = "Private window";

// The title of a window whose program cannot be named, when the setting records application names
// (the service's day page calls such an application by the same words).
inline constexpr std::string_view UNKNOWN_APPLICATION_TITLE = "(unknown application)";

// True when the browser's own window title marks a private window (Firefox's "Private
// Browsing", Edge's "InPrivate", Chrome's and Chromium's "Incognito", Brave's "Private"), in the
// forms these browsers write on Windows and Linux, in the languages listed in
// private_browsing_title.cpp.
bool is_private_browsing_title(std::string_view title);

// Which titles a deployment records.
struct TitleSetting {
    enum class Rule {
        full,         // every title, as the window shows it
        application,  // the application's name as its title; browsers count as applications
        listed,       // the applications in `left_out` get their name as their title
    };
    Rule rule = Rule::full;
    std::vector<std::string> left_out;  // application names, without a trailing ".exe"
};

// "full", "application", or application names separated by commas (white space around a name
// and a trailing ".exe", in any case, do not count). No value for empty text or an empty name in
// the list.
std::optional<TitleSetting> parse_title_setting(std::string_view text);

using DomainDetector = std::function<std::optional<std::string>(const std::optional<std::string>&)>;

// The "APP" or "WEB" record of a segment of `samples` samples in the window `title` (never
// empty) of `app_name`, as the setting allows: a private browsing window is the website "Private
// window" under every setting; a title the setting leaves out becomes the application's name, or
// "(unknown application)" when the program has no name. A listed name matches whatever the ASCII
// case of either name and of a trailing ".exe"; the record keeps `app_name` as reported.
ActivityRecord window_segment_record(const RecordOwner& owner,
                                     const std::optional<std::string>& app_name,
                                     const std::string& title, int64_t samples,
                                     const TitleSetting& setting,
                                     const DomainDetector& detect_domain);
