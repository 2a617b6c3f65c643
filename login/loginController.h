#pragma once
// Being logged in to the service: the start-up check of the stored login, the login request on
// a worker thread, storing the returned employee (token protected), and the switch to the
// dashboard.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "net/service_settings.h"

class UiBridge;
class DataProtection;

class LoginController {
  public:
    // ui and protection must outlive every login worker (in the program they live for the whole
    // process). Creates the database tables; throws when that fails.
    LoginController(UiBridge& ui, DataProtection& protection, ServiceSettings service,
                    std::filesystem::path db_path);

    // Starts a login worker with the two texts and returns at once. The outcome arrives on the
    // UI thread: an "Error" or "Login Failed" box, or the dashboard.
    void api_login(std::string username, std::string password);

    // Replaces the stored employee with emp_data (the service's employee record) in one
    // transaction; the token is stored protected. Nothing changes when it fails.
    Status<> employee_local_save(const nlohmann::ordered_json& emp_data);

    // True when the stored employee's token is still accepted by the service. Never fails:
    // every error gives false. Sends nothing when no employee is stored.
    bool login_status_check();

    // UI thread: replaces the window's content with the dashboard.
    void go_to_dashboard();

    UiBridge& ui() { return _ui; }
    DataProtection& protection() { return _protection; }
    const ServiceSettings& service() const { return _service; }
    const std::filesystem::path& db_path() const { return _db_path; }

  private:
    void _api_login_thread(const std::string& username, const std::string& password);
    bool _check_stored_login();

    UiBridge& _ui;
    DataProtection& _protection;
    ServiceSettings _service;
    std::filesystem::path _db_path;
};
