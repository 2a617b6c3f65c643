#include "service/token_uses.h"

#include "core/clock.h"
#include "service/passwords.h"
#include "service/service_store.h"
#include "service/sql_connection.h"
#include "service/write_batcher.h"

bool TokenUses::use(SqlConnector& database, int64_t employee_id, const std::string& token,
                    UtcTime now) {
    if (token.empty())
        return false;
    const std::string digest = token_digest(token);
    const auto row = database.connect()->fetch_one(
        "SELECT last_used_at FROM tokens WHERE token_hash = ? AND employee_id = ?",
        {digest, employee_id});
    const auto stored = row ? parse_utc_timestamp(as_text((*row)[0]).value_or("")) : std::nullopt;
    const bool written_before = stored.has_value();
    const UtcTime written = stored.value_or(UtcTime{});
    {
        std::lock_guard lock(_mutex);
        if (!row) {
            _last_use.erase(digest);
            return false;
        }
        UtcTime last = written;
        if (const auto found = _last_use.find(digest); found != _last_use.end())
            last = std::max(last, found->second);
        if (last < now - TOKEN_IDLE_LIMIT) {
            _last_use.erase(digest);
            return false;
        }
        UtcTime& noted = _last_use[digest];
        noted = std::max(noted, now);
    }
    if (!written_before || now - written >= TOKEN_USE_WRITE_INTERVAL) {
        // Never moves the stored time back, whichever of two concurrent uses writes last.
        const std::string now_text = format_utc_timestamp(now);
        _writer.run([&](SqlConnection& db) {
            db.execute(
                "UPDATE tokens SET last_used_at = ? WHERE token_hash = ? AND last_used_at < ?",
                {now_text, digest, now_text});
        });
    }
    return true;
}
