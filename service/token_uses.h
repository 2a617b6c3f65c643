#pragma once
// The last use of each token, kept in memory and written to the tokens table at most once a
// minute per token, rather than by a synced transaction on every upload.
//
// Every check still reads the token's row, so a token removed (a changed password, a new login's
// clean-up) is refused at once, by this instance and by any other sharing the database. What is
// deferred is only the write of the time: the stored value is at most WRITE_INTERVAL older than
// the last use. After a restart the memory is gone and the stored value counts, so a token may be
// refused up to a minute before TOKEN_IDLE_LIMIT (30 days) has truly passed since its last use:
// a lag that no employee notices, and never the other way round (the stored value is never later
// than a real use, so no expired token gets in).
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "service/timestamps.h"

class SqlConnector;
class WriteBatcher;

inline constexpr std::chrono::minutes TOKEN_USE_WRITE_INTERVAL{1};

class TokenUses {
  public:
    explicit TokenUses(WriteBatcher& writer) : _writer(writer) {}

    // True for a token of the employee's used within TOKEN_IDLE_LIMIT; notes the use. Reads on a
    // connection of `database`'s, given back before the write waits for the writer.
    bool use(SqlConnector& database, int64_t employee_id, const std::string& token, UtcTime now);

  private:
    WriteBatcher& _writer;
    std::mutex _mutex;
    std::unordered_map<std::string, UtcTime> _last_use;  // by token digest
};
