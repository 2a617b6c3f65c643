#pragma once
// Brings a service database made by an earlier version to the current tables, in place.
#include <filesystem>
#include <string>

class SqlConnection;

// Adds the tokens' last use (an existing token counts as used when it was issued), how each work
// session ended (every closed one by a Stop), the screenshots' content hash, worked out from
// the stored files, and when the retention removed a screenshot's file. `schema` is the current
// one, whose statements all create only what is missing. Throws DbError.
void upgrade_schema(SqlConnection& db, const std::string& schema,
                    const std::filesystem::path& screenshot_dir);
