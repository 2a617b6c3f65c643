#pragma once
// What the store's copies share for writing: the group-committing writer and the tokens' last
// uses, which it writes.
#include <filesystem>

#include "service/token_uses.h"
#include "service/write_batcher.h"

struct StoreWriter {
    explicit StoreWriter(const std::filesystem::path& db_path)
        : batcher(db_path), token_uses(batcher) {}
    WriteBatcher batcher;
    TokenUses token_uses;
};
