// The activity upload document built from odd rows: NULLs where texts belong, huge and
// non-UTF-8 titles, extreme numbers. It must always encode to JSON that parses back.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "net/request_encoding.h"
#include "tracking/activity_batch.h"

namespace {

// Takes the input apart: one byte chooses a value's type, the bytes up to the next 0xff are its
// content.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    bool done() const { return _at >= _size; }
    DbValue value() {
        const uint8_t kind = next();
        std::string bytes;
        while (!done() && _data[_at] != 0xff)
            bytes += static_cast<char>(next());
        next();
        switch (kind % 4) {
            case 0:
                return DbNull{};
            case 1: {
                int64_t number = 0;
                for (const char c : bytes)
                    number = static_cast<int64_t>(static_cast<uint64_t>(number) * 251 +
                                                  static_cast<uint8_t>(c));
                return number;
            }
            case 2:
                return static_cast<double>(bytes.size()) / 3.0;
            default:
                return bytes;
        }
    }

  private:
    uint8_t next() { return done() ? 0 : _data[_at++]; }
    const uint8_t* _data;
    size_t _size;
    size_t _at = 0;
};

std::vector<DbRow> rows(Reader& reader, size_t columns) {
    std::vector<DbRow> result;
    while (!reader.done() && result.size() < 64) {
        DbRow row;
        for (size_t column = 0; column < columns; ++column)
            row.push_back(reader.value());
        result.push_back(std::move(row));
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader reader(data, size);
    ActivityBatch batch;
    batch.applications = rows(reader, 8);
    batch.websites = rows(reader, 7);
    batch.activities = rows(reader, 7);
    const SessionIdentity session{3, 7, std::string("token \xff\xfe"), 18};
    const std::string encoded = encode_json_body(activity_document(session, batch));
    const auto parsed = nlohmann::ordered_json::parse(encoded, nullptr, false);
    if (parsed.is_discarded())
        __builtin_trap();  // the service could never read it
    return 0;
}
