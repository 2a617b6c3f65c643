// Requests with a CA file of their own under Windows' TLS back end (Schannel), which knows no CA
// folder: they must still go out, and fail only as the network makes them fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "net/http_client.h"

namespace {

TEST(WindowsHttpClient, ARequestWithACaFileReachesTheNetwork) {
    const std::filesystem::path ca_file =
        std::filesystem::temp_directory_path() / "tracker-http-test-ca.pem";
    std::ofstream(ca_file) << "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n";
    ServiceSettings settings;
    settings.ca_file = ca_file.string();
    const HttpClient client(settings);

    // Nothing listens on port 1: the request is refused, not stopped before it is sent.
    const HttpResult result = client.get("https://127.0.0.1:1/", std::chrono::seconds(10));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::could_not_connect) << result.error().message;
    std::filesystem::remove(ca_file);
}

}  // namespace
