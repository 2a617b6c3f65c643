#pragma once
// Password hashes and login tokens (libsodium). A plain token leaves the service only in the
// login answer; the database keeps its digest, so a copy of the file opens no session.
#include <string>
#include <string_view>

#include "core/result.h"

// Must succeed once before any other call here.
Status<> init_crypto();

// crypto_pwhash_str with the interactive limits: a self-describing text with salt and limits.
Result<std::string> hash_password(std::string_view password);
bool verify_password(const std::string& hash, std::string_view password);

// 32 random bytes as 64 lowercase hex digits.
std::string new_token();
// The stored form of a token: its BLAKE2b digest (crypto_generichash, 32 bytes) in hex. Tokens are
// random and long, so an unsalted fast digest is enough; looking one up by its digest reveals
// nothing about the token through timing.
std::string token_digest(std::string_view token);
// The same digest of any bytes: what tells a screenshot's content apart from another's.
std::string content_digest(std::string_view bytes);
