#include "service/usage_colours.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

constexpr size_t PALETTE_SIZE = std::size(USAGE_PALETTE);

// FNV-1a: a name's own place in the palette, the same on every day and every service.
size_t preferred_slot(std::string_view name) {
    uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash % PALETTE_SIZE;
}

}  // namespace

UsageColours::UsageColours(const std::vector<UsageTotal>& applications,
                           const std::vector<UsageTotal>& sites) {
    struct Named {
        bool website;
        const UsageTotal* total;
    };
    std::vector<Named> names;
    for (const UsageTotal& total : applications)
        names.push_back({false, &total});
    for (const UsageTotal& total : sites)
        names.push_back({true, &total});
    // The names with the most time choose first, so they keep their own colours.
    std::stable_sort(names.begin(), names.end(), [](const Named& a, const Named& b) {
        if (a.total->seconds != b.total->seconds)
            return a.total->seconds > b.total->seconds;
        return a.total->name < b.total->name;
    });
    bool taken[PALETTE_SIZE] = {};
    size_t free_slots = PALETTE_SIZE;
    for (const Named& named : names) {
        const std::string& name = named.total->name;
        if (!named.website && name == UNKNOWN_APPLICATION) {
            _colours[key(name, false)] = UNKNOWN_APPLICATION_COLOUR;
            continue;
        }
        if (free_slots == 0)
            break;
        size_t slot = preferred_slot(name);
        while (taken[slot])
            slot = (slot + 1) % PALETTE_SIZE;
        taken[slot] = true;
        --free_slots;
        _colours[key(name, named.website)] = USAGE_PALETTE[slot];
    }
}

std::string UsageColours::key(std::string_view name, bool website) {
    return (website ? "site " : "application ") + std::string(name);
}

const std::string& UsageColours::of(std::string_view name, bool website) const {
    const auto found = _colours.find(key(name, website));
    return found == _colours.end() ? _beyond : found->second;
}
