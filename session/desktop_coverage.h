#pragma once
// What the program can track on the desktop it runs on, and the dashboard's line that says so.
#include <string>

#include "platform/desktop_session.h"

inline constexpr const char* GNOME_EXTENSION_UUID = "veltra-tracker@veltra.example";

struct DesktopCoverage {
    DesktopKind kind = DesktopKind::x11;
    bool activity = true;      // keyboard and mouse activity (the ACTIVE/INACTIVE ticks)
    bool applications = true;  // the window in front (application and website records)
    bool screenshots = true;

    bool everything() const { return activity && applications && screenshots; }
};

// One short line naming what is and is not tracked here; empty when everything is. On GNOME
// without the program's Shell extension it also tells how to enable the extension.
std::string desktop_coverage_line(const DesktopCoverage& coverage);
