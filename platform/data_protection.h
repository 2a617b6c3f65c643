#pragma once
// Per-user protection of a secret at rest (the stored token). The protected form is text:
// a version prefix and Base64, so it fits a TEXT column. Never throws.
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

class DataProtection {
  public:
    virtual ~DataProtection() = default;
    virtual Result<std::string> protect(std::string_view plain) = 0;
    // An error (never garbage) for a value protected by another user or altered since.
    virtual Result<std::string> unprotect(std::string_view stored) = 0;
};

// The current user's protection on this operating system.
std::unique_ptr<DataProtection> make_user_data_protection();
