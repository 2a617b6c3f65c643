#include "tracking/window_privacy.h"

#include <algorithm>
#include <array>

namespace {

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

bool ends_with_exe(std::string_view name) {
    if (name.size() < 4)
        return false;
    const std::string_view end = name.substr(name.size() - 4);
    return end[0] == '.' && ascii_lower(end[1]) == 'e' && ascii_lower(end[2]) == 'x' &&
           ascii_lower(end[3]) == 'e';
}

// The name an application is known by in the setting: Windows reports "OUTLOOK.EXE" and
// "WINWORD.EXE" (the sampler removes only a lower-case ".exe"), a deployment may write "outlook"
// or "Outlook.exe", so ASCII case and trailing ".exe" do not count on either side.
std::string_view without_exe(std::string_view name) {
    while (ends_with_exe(name))
        name.remove_suffix(4);
    return name;
}

bool same_application(std::string_view a, std::string_view b) {
    a = without_exe(a);
    b = without_exe(b);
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
        if (ends_with_exe(name))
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
    // A private window is the website "Private window" under every setting, a listed browser
    // and "application" included: the record says the same whatever the deployment chose.
    if (is_private_browsing_title(title))
        return web_record(owner, std::string(PRIVATE_WINDOW_SITE), samples);
    if (title_left_out(app_name, setting)) {
        // A window whose program cannot be named (an elevated process, a client without its
        // process id) still gets a title, never an empty one.
        const bool named = app_name && !app_name->empty();
        return app_record(owner, app_name,
                          named ? *app_name : std::string(UNKNOWN_APPLICATION_TITLE), samples);
    }
    std::optional<std::string> domain = detect_domain(title);
    if (domain && !domain->empty())
        return web_record(owner, std::move(*domain), samples);
    return app_record(owner, app_name, title, samples);
}
