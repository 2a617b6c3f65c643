#include "tracking/window_privacy.h"

#include <algorithm>
#include <array>

namespace {

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Chromium-based browsers put the private label in brackets after their name, at the end.
// Edge writes its name with a zero-width space after "Microsoft" in current versions.
constexpr std::array<std::string_view, 6> chromium_private_endings{
    " - Google Chrome (Incognito)",
    " - Chromium (Incognito)",
    " - Brave (Private)",
    " - Microsoft Edge (InPrivate)",
    " - Microsoft\u200b Edge (InPrivate)",
    // Brave's own page of a fresh private window, for versions without the bracketed label.
    "New Private Tab - Brave",
};

std::string_view trim_ascii(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Application names are compared without regard to ASCII case: Windows reports "OUTLOOK" for
// what the deployment may list as "outlook".
bool same_application(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool title_left_out(const std::optional<std::string>& app_name, const TitleSetting& setting) {
    switch (setting.rule) {
        case TitleSetting::Rule::full:
            return false;
        case TitleSetting::Rule::application:
            return true;
        case TitleSetting::Rule::listed:
            return app_name && std::any_of(setting.left_out.begin(), setting.left_out.end(),
                                           [&](const std::string& name) {
                                               return same_application(name, *app_name);
                                           });
    }
    return true;
}

}  // namespace

bool is_private_browsing_title(std::string_view title) {
    // Firefox: "Page — Mozilla Firefox Private Browsing", or the brand alone before any page
    // loads; other Firefox editions put their own brand where "Mozilla Firefox" stands.
    if (ends_with(title, " Private Browsing") && contains(title, "Firefox"))
        return true;
    // Edge before the bracketed label: "Page - [InPrivate] - Microsoft Edge".
    if (contains(title, "[InPrivate]") &&
        (contains(title, "Microsoft Edge") || contains(title, "Microsoft\u200b Edge")))
        return true;
    return std::any_of(chromium_private_endings.begin(), chromium_private_endings.end(),
                       [&](std::string_view end) { return ends_with(title, end); });
}

std::optional<TitleSetting> parse_title_setting(std::string_view text) {
    text = trim_ascii(text);
    if (text == "full")
        return TitleSetting{};
    if (text == "application")
        return TitleSetting{TitleSetting::Rule::application, {}};
    TitleSetting setting{TitleSetting::Rule::listed, {}};
    while (true) {
        const std::size_t comma = text.find(',');
        std::string_view name = trim_ascii(text.substr(0, comma));
        if (ends_with(name, ".exe"))
            name.remove_suffix(4);
        if (name.empty())
            return std::nullopt;
        setting.left_out.emplace_back(name);
        if (comma == std::string_view::npos)
            return setting;
        text.remove_prefix(comma + 1);
    }
}

ActivityRecord window_segment_record(const RecordOwner& owner,
                                     const std::optional<std::string>& app_name,
                                     const std::string& title, int64_t samples,
                                     const TitleSetting& setting,
                                     const DomainDetector& detect_domain) {
    if (title_left_out(app_name, setting))
        return app_record(owner, app_name, app_name.value_or(""), samples);
    if (is_private_browsing_title(title))
        return web_record(owner, std::string(PRIVATE_WINDOW_SITE), samples);
    std::optional<std::string> domain = detect_domain(title);
    if (domain && !domain->empty())
        return web_record(owner, std::move(*domain), samples);
    return app_record(owner, app_name, title, samples);
}
