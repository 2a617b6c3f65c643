#include "service/employer_login.h"

#include <sodium.h>

#include <vector>

namespace {

// Longer headers are refused before decoding; a name and password fit easily.
constexpr size_t MAX_AUTHORIZATION_LENGTH = 1024;

// "name:password", as Basic joins them.
std::array<unsigned char, 32> keyed_digest(const std::array<unsigned char, 32>& key,
                                           std::string_view user_pass) {
    std::array<unsigned char, 32> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(user_pass.data()), user_pass.size(),
                       key.data(), key.size());
    return digest;
}

}  // namespace

Result<EmployerLogin> EmployerLogin::create(const EmployerCredentials& credentials) {
    if (credentials.name.empty() || credentials.password.empty()) {
        return Error{"the employer login needs a name and a password"};
    }
    if (credentials.name.find(':') != std::string::npos) {
        return Error{"the employer's name may not contain a colon"};
    }
    EmployerLogin login;
    randombytes_buf(login._key.data(), login._key.size());
    login._digest = keyed_digest(login._key, credentials.name + ":" + credentials.password);
    return login;
}

bool EmployerLogin::accepts(std::string_view authorization) const {
    constexpr std::string_view scheme = "Basic ";
    if (authorization.size() > MAX_AUTHORIZATION_LENGTH ||
        authorization.substr(0, scheme.size()) != scheme) {
        return false;
    }
    const std::string_view encoded = authorization.substr(scheme.size());
    std::vector<unsigned char> decoded(encoded.size());
    size_t decoded_length = 0;
    if (sodium_base642bin(decoded.data(), decoded.size(), encoded.data(), encoded.size(), nullptr,
                          &decoded_length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return false;
    }
    const auto digest = keyed_digest(
        _key, std::string_view(reinterpret_cast<const char*>(decoded.data()), decoded_length));
    return sodium_memcmp(digest.data(), _digest.data(), digest.size()) == 0;
}
