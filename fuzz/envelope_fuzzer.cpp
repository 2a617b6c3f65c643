// The service's answers as the tracker reads them: the envelope, the success tests and the
// employee record stored from a login answer.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/ui_bridge.h"
#include "login/loginController.h"
#include "net/envelope.h"
#include "net/service_settings.h"
#include "platform/data_protection.h"

namespace {

// Stands in for the user's key store: the harness is about the answer, not the protection.
class PlainProtection final : public DataProtection {
  public:
    Result<std::string> protect(std::string_view plain) override { return std::string(plain); }
    Result<std::string> unprotect(std::string_view stored) override { return std::string(stored); }
};

class SilentUi final : public UiBridge {
  public:
    void post(std::function<void()>, int) override {}
    void show_error(const std::string&, const std::string&) override {}
    void show_info(const std::string&, const std::string&) override {}
    void show_dashboard() override {}
    void show_login() override {}
};

LoginController& controller() {
    static PlainProtection protection;
    static SilentUi ui;
    static const std::filesystem::path db = std::filesystem::temp_directory_path() /
                                            ("envelope_fuzzer_" + std::to_string(getpid()) + ".db");
    static LoginController instance(ui, protection, ServiceSettings{}, db);
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    (void)passes_http_200_and_truthy(200, body);
    auto object = parse_json_object(body);
    if (!object)
        return 0;
    (void)passes_truthy_status(*object);
    (void)passes_status_not_false(*object);
    const auto answer_data = object->find("data");
    if (answer_data != object->end() && answer_data->is_object())
        (void)controller().employee_local_save(*answer_data);
    return 0;
}
