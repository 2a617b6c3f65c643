#pragma once
// Screenshots that the service keeps turning down must not hold up the ones behind them: a round
// takes only three. A screenshot turned down k times in a row sits out the next 2^(k-1) - 1
// rounds (0, 1, 3, 7, ... at most MAX_ROUNDS_SKIPPED), so it is retried ever more rarely while
// later screenshots take its place. Kept in memory: a new run of the program tries every
// screenshot afresh.
#include <cstdint>
#include <unordered_map>

class UploadBackoff {
  public:
    static constexpr uint64_t MAX_ROUNDS_SKIPPED = 63;  // about 50 minutes at 45 s a round

    void start_round() { ++_round; }
    // Whether the screenshot may be sent in this round.
    bool may_send(int64_t id) const;
    // The service turned it down (or gave an answer that cannot be read).
    void turned_down(int64_t id);
    // Accepted, or gone: its count starts again.
    void forget(int64_t id) { _entries.erase(id); }

  private:
    struct Entry {
        int refusals = 0;
        uint64_t next_round = 0;  // the first round in which it may be sent again
    };
    uint64_t _round = 0;
    std::unordered_map<int64_t, Entry> _entries;
};
