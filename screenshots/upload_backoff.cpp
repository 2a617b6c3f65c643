#include "screenshots/upload_backoff.h"

#include <algorithm>

bool UploadBackoff::may_send(int64_t id) const {
    const auto found = _entries.find(id);
    return found == _entries.end() || _round >= found->second.next_round;
}

void UploadBackoff::turned_down(int64_t id) {
    Entry& entry = _entries[id];
    entry.refusals = std::min(entry.refusals + 1, 32);
    const uint64_t skipped =
        std::min<uint64_t>((uint64_t{1} << (entry.refusals - 1)) - 1, MAX_ROUNDS_SKIPPED);
    entry.next_round = _round + 1 + skipped;
}
