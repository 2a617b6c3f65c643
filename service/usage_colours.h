#pragma once
// The colours of one day's applications and sites on the day page: each from a palette of
// colours a person tells apart at a glance, none shared on the day, and the same on every day
// where the names allow (a name keeps its own colour unless a name with more time that day holds
// it already).
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "service/day_activity.h"

// Colours far apart from each other and from the page's own greys: Kelly's colours of maximum
// contrast without white, black, grey and the three closest to others.
inline constexpr const char* USAGE_PALETTE[] = {
    "#f3c300", "#875692", "#f38400", "#a1caf1", "#be0032", "#c2b280", "#008856", "#e68fac",
    "#0067a5", "#f99379", "#b3446c", "#882d17", "#8db600", "#654522", "#e25822", "#2b3d26"};
// An application without a known name, and what is left once the palette is used up.
inline constexpr const char* UNKNOWN_APPLICATION_COLOUR = "#9a9a9a";
inline constexpr const char* BEYOND_PALETTE_COLOUR = "#d4d4d4";

class UsageColours {
  public:
    // The day's totals, most time first (usage_totals).
    UsageColours(const std::vector<UsageTotal>& applications, const std::vector<UsageTotal>& sites);
    const std::string& of(std::string_view name, bool website) const;

  private:
    static std::string key(std::string_view name, bool website);
    std::map<std::string, std::string> _colours;  // by key()
    std::string _beyond = BEYOND_PALETTE_COLOUR;
};
