#include "session/desktop_coverage.h"

#include <vector>

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

}  // namespace

std::string desktop_coverage_line(const DesktopCoverage& coverage) {
    if (coverage.everything())
        return {};
    std::vector<std::string> tracked;
    std::vector<std::string> not_tracked;
    (coverage.activity ? tracked : not_tracked).push_back("activity");
    // On GNOME the missing applications get a sentence of their own, with the remedy.
    const bool gnome_without_extension =
        coverage.kind == DesktopKind::gnome && !coverage.applications;
    if (!gnome_without_extension) {
        auto& list = coverage.applications ? tracked : not_tracked;
        list.push_back("applications");
        list.push_back("websites");
    }
    (coverage.screenshots ? tracked : not_tracked).push_back("screenshots");

    std::string line;
    if (!tracked.empty())
        line = "Tracked here: " + joined(tracked) + ".";
    if (!not_tracked.empty())
        line += (line.empty() ? "" : " ") + std::string("Not tracked on this desktop: ") +
                joined(not_tracked) + ".";
    if (gnome_without_extension) {
        line += (line.empty() ? "" : " ") +
                std::string(
                    "Applications and websites cannot be tracked here until the Veltra Tracker "
                    "extension is enabled in the Extensions app or with "
                    "\"gnome-extensions enable ") +
                GNOME_EXTENSION_UUID + "\".";
    }
    return line;
}
