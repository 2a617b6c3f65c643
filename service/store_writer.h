#pragma once
// What the store's copies share for writing: the group-committing writer and the tokens' last
// uses, which it writes.
#include <memory>

#include "service/sql_connection.h"
#include "service/token_uses.h"
#include "service/write_batcher.h"

struct StoreWriter {
    explicit StoreWriter(std::shared_ptr<SqlConnector> connector)
        : batcher(std::move(connector)), token_uses(batcher) {}
    WriteBatcher batcher;
    TokenUses token_uses;
};
