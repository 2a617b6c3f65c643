#pragma once
// One HTTPS request on a connection of its own, as the tracker makes them: certificate checked
// against the given CA, from a chosen local address (each simulated employee has its own).
#include <string>
#include <utility>
#include <vector>

struct LoadTarget {
    std::string base_url;  // https://127.0.0.1:PORT, or a balancer's address on this machine
    std::string ca;
};

struct LoadAnswer {
    long status = 0;  // 0: no answer (refused, reset, timed out)
    std::string body;
};

struct FilePart {
    std::string name, filename, type;
    const std::string* bytes = nullptr;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

LoadAnswer post_form(const LoadTarget& target, const std::string& source, const std::string& path,
                     const Fields& fields);
LoadAnswer post_json(const LoadTarget& target, const std::string& source, const std::string& path,
                     const std::string& json);
// Multipart: the text fields, then the file.
LoadAnswer post_multipart(const LoadTarget& target, const std::string& source,
                          const std::string& path, const Fields& fields, const FilePart& file);
LoadAnswer get(const LoadTarget& target, const std::string& source, const std::string& path);
