// The stored token under Windows: DPAPI ties the protected bytes to the current user's logon
// credentials, so a database copied to another account cannot be read there.
#include <windows.h>

#include <dpapi.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base64.h"
#include "platform/data_protection.h"

namespace {
// Marks the format of the column's text, so that a later scheme can be told apart from this one.
constexpr std::string_view STORED_PREFIX = "dpapi1:";

// Owns the buffer that DPAPI LocalAlloc's for its output. A buffer that held plain text is
// wiped before it is freed, also when copying out of it fails.
class LocalBlob {
  public:
    explicit LocalBlob(bool wipe) : _wipe(wipe) {}
    LocalBlob(const LocalBlob&) = delete;
    LocalBlob& operator=(const LocalBlob&) = delete;
    ~LocalBlob() {
        if (_blob.pbData == nullptr)
            return;
        if (_wipe)
            SecureZeroMemory(_blob.pbData, _blob.cbData);
        LocalFree(_blob.pbData);
    }

    DATA_BLOB* out() { return &_blob; }
    std::string bytes() const {
        return std::string(reinterpret_cast<const char*>(_blob.pbData), _blob.cbData);
    }

  private:
    DATA_BLOB _blob{};
    bool _wipe;
};

DATA_BLOB blob_of(std::string_view bytes) {
    DATA_BLOB blob{};
    blob.cbData = static_cast<DWORD>(bytes.size());
    // DPAPI takes a non-const pointer for its input but does not write through it.
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return blob;
}

Error win32_error(const char* what, DWORD code) {
    return Error{std::string(what) + " (Windows error " + std::to_string(code) + ")"};
}

Result<std::string> protect_with_dpapi(std::string_view plain) {
    if (plain.size() > MAXDWORD)
        return Error{"the secret is too large to protect"};
    DATA_BLOB in = blob_of(plain);
    LocalBlob out(false);
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          out.out())) {
        return win32_error("the secret could not be protected", GetLastError());
    }
    return std::string(STORED_PREFIX) + base64_encode(out.bytes());
}

Result<std::string> unprotect_with_dpapi(std::string_view stored) {
    if (!stored.starts_with(STORED_PREFIX)) {
        return Error{"the stored secret is not in a known protected form"};
    }
    const std::optional<std::string> bytes = base64_decode(stored.substr(STORED_PREFIX.size()));
    if (!bytes)
        return Error{"the stored secret is damaged (not valid Base64)"};
    if (bytes->size() > MAXDWORD)
        return Error{"the stored secret is damaged (too large)"};
    DATA_BLOB in = blob_of(*bytes);
    LocalBlob out(true);
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            out.out())) {
        return win32_error(
            "the stored secret could not be unprotected (altered, or protected by another user)",
            GetLastError());
    }
    return out.bytes();
}

class DpapiDataProtection final : public DataProtection {
  public:
    // Only allocation can throw in the helpers; it must not cross the interface.
    Result<std::string> protect(std::string_view plain) override {
        try {
            return protect_with_dpapi(plain);
        } catch (const std::exception&) {
            return Error{"the secret could not be protected (out of memory)"};
        }
    }

    Result<std::string> unprotect(std::string_view stored) override {
        try {
            return unprotect_with_dpapi(stored);
        } catch (const std::exception&) {
            return Error{"the stored secret could not be unprotected (out of memory)"};
        }
    }
};
}  // namespace

std::unique_ptr<DataProtection> make_user_data_protection() {
    return std::make_unique<DpapiDataProtection>();
}
