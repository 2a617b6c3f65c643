// The channel between starts of one user's tracker, and the installer's way to end a running
// tracker, under wine. Wine runs every process as the same user, so "another user's pipe" is
// played by a pipe that lets everyone in: the tracker's own pipes never do.
#include <windows.h>
// after windows.h, which they need
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/windows/instance_pipe.h"
#include "tests/windows/child_process.h"

namespace {

const std::wstring HELPER = L"" INSTANCE_HELPER;
const std::wstring QUIT_TRACKER = L"" QUIT_TRACKER_PROGRAM;

std::wstring test_base(const wchar_t* what) {
    return std::wstring(L"veltra-pipe-test-") + what + L"-" +
           std::to_wstring(GetCurrentProcessId());
}

// The requests a server's handler saw, waited for from the test's thread.
class SeenRequests {
  public:
    InstancePipeServer::Handler handler() {
        return [this](InstanceRequest request) {
            std::lock_guard lock(_mutex);
            _seen.push_back(request);
            _changed.notify_all();
        };
    }
    std::vector<InstanceRequest> wait_for(size_t count) {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, std::chrono::seconds(20), [&] { return _seen.size() >= count; });
        return _seen;
    }

  private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<InstanceRequest> _seen;
};

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

// The pipe's owner and access list in SDDL, e.g. "O:S-1-5-21-...D:(A;;FA;;;S-1-5-21-...)".
std::wstring pipe_security(const std::wstring& name) {
    const HANDLE pipe =
        CreateFileW(name.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return L"cannot open: error " + std::to_wstring(GetLastError());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(pipe, SE_KERNEL_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, nullptr, nullptr, &descriptor);
    CloseHandle(pipe);
    const std::unique_ptr<void, LocalFreer> free_descriptor(descriptor);
    wchar_t* text = nullptr;
    if (read != ERROR_SUCCESS ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &text, nullptr))
        return L"unreadable";
    const std::unique_ptr<void, LocalFreer> free_text(text);
    return text;
}

std::wstring this_user_sid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    unsigned char buffer[256];
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size);
    CloseHandle(token);
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
    const std::unique_ptr<void, LocalFreer> free_text(text);
    return text;
}

std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

TEST(InstancePipe, ItsNamesAreThisUsersInThisSession) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    const std::wstring first =
        L"\\\\.\\pipe\\Base-" + this_user_sid() + L"-" + std::to_wstring(session);
    EXPECT_EQ(instance_pipe_names(L"Base"),
              (std::vector<std::wstring>{first, first + L"-2", first + L"-3", first + L"-4"}));
}

TEST(InstancePipe, OnlyThisUserOwnsAndMayOpenIt) {
    const auto names = instance_pipe_names(test_base(L"access"));
    SeenRequests seen;
    auto started = InstancePipeServer::start(names, seen.handler());
    ASSERT_EQ(started.outcome, InstancePipeServer::Outcome::listening);
    const std::wstring user = this_user_sid();
    // GA: generic all, which the pipe shows as FA, full file access.
    const std::wstring security = pipe_security(started.name);
    EXPECT_TRUE(security == L"O:" + user + L"D:(A;;FA;;;" + user + L")" ||
                security == L"O:" + user + L"D:(A;;GA;;;" + user + L")")
        << narrow(security);
}

TEST(InstancePipe, ASecondStartActivatesTheFirstAndAQuitReachesIt) {
    const auto names = instance_pipe_names(test_base(L"second"));
    EXPECT_FALSE(send_instance_request(names, InstanceRequest::activate).reached);

    SeenRequests seen;
    auto first = InstancePipeServer::start(names, seen.handler());
    ASSERT_EQ(first.outcome, InstancePipeServer::Outcome::listening);
    EXPECT_EQ(first.name, names[0]);

    auto second = InstancePipeServer::start(names, [](InstanceRequest) {});
    EXPECT_EQ(second.outcome, InstancePipeServer::Outcome::another_instance);
    EXPECT_EQ(seen.wait_for(1), std::vector<InstanceRequest>{InstanceRequest::activate});

    const InstanceReply reply = send_instance_request(names, InstanceRequest::quit);
    EXPECT_TRUE(reply.reached);
    EXPECT_EQ(reply.server_process, GetCurrentProcessId());
    EXPECT_EQ(seen.wait_for(2),
              (std::vector<InstanceRequest>{InstanceRequest::activate, InstanceRequest::quit}));

    // Once the first one ends, the name is free again.
    first.server.reset();
    auto again = InstancePipeServer::start(names, [](InstanceRequest) {});
    EXPECT_EQ(again.outcome, InstancePipeServer::Outcome::listening);
    EXPECT_EQ(again.name, names[0]);
}

TEST(InstancePipe, AStrangersPipeOfTheNameIsPassedOverAndNeverTold) {
    const auto names = instance_pipe_names(test_base(L"stranger"));
    ChildProcess squatter(L"\"" + HELPER + L"\" squat " + names[0]);
    ASSERT_TRUE(squatter.started());
    ASSERT_EQ(squatter.read_line(), "ready");
    // Nothing of ours there yet: the stranger's pipe does not count as a running tracker.
    const InstanceReply before = send_instance_request(names, InstanceRequest::activate);
    EXPECT_FALSE(before.reached);
    EXPECT_EQ(before.strangers, std::vector<std::wstring>{names[0]});

    SeenRequests seen;
    auto started = InstancePipeServer::start(names, seen.handler());
    ASSERT_EQ(started.outcome, InstancePipeServer::Outcome::listening);
    EXPECT_EQ(started.name, names[1]);
    EXPECT_EQ(started.strangers, std::vector<std::wstring>{names[0]});

    // The next start of this user finds the tracker behind the stranger's name.
    const InstanceReply reply = send_instance_request(names, InstanceRequest::activate);
    EXPECT_TRUE(reply.reached);
    EXPECT_EQ(reply.server_process, GetCurrentProcessId());
    EXPECT_EQ(reply.strangers, std::vector<std::wstring>{names[0]});
    EXPECT_EQ(seen.wait_for(1), std::vector<InstanceRequest>{InstanceRequest::activate});

    squatter.end();
    ASSERT_TRUE(squatter.ends_within(10000));
    EXPECT_EQ(squatter.read_line(), "") << "the stranger was told something";
}

TEST(InstancePipe, EveryNameTakenByStrangersFails) {
    const auto names = instance_pipe_names(test_base(L"all"));
    std::vector<std::unique_ptr<ChildProcess>> squatters;
    for (const std::wstring& name : names) {
        squatters.push_back(std::make_unique<ChildProcess>(L"\"" + HELPER + L"\" squat " + name));
        ASSERT_EQ(squatters.back()->read_line(), "ready");
    }
    auto started = InstancePipeServer::start(names, [](InstanceRequest) {});
    EXPECT_EQ(started.outcome, InstancePipeServer::Outcome::failed);
    EXPECT_EQ(started.strangers, names);
}

// The installer's helper against a tracker at the installed path, with a program of the same
// file name running from another folder, which must live on in every case.
struct QuitCase {
    const char* installed;  // the installed program's behaviour: a helper mode, or none
    DWORD quit_seconds;     // how long the helper lets it take
    DWORD helper_exit;      // quit-tracker's exit code
    DWORD tracker_exit;     // the installed program's: 0 when it quit, 1 when ended
    bool stored;            // it stored its queue before it ended
};

class QuitTracker : public testing::TestWithParam<QuitCase> {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        _folder = std::filesystem::path(temp) /
                  (L"quit-tracker-test-" + std::to_wstring(GetCurrentProcessId()));
        std::filesystem::create_directories(_folder / "installed");
        std::filesystem::create_directories(_folder / "other");
        for (const char* where : {"installed", "other"})
            std::filesystem::copy_file(HELPER, _folder / where / "veltra-tracker.exe");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(_folder, ignored);
    }
    std::wstring program(const char* where) const {
        return (_folder / where / "veltra-tracker.exe").wstring();
    }
    std::filesystem::path _folder;
};

TEST_P(QuitTracker, EndsOnlyThisUsersTrackerAtThatPath) {
    const QuitCase& c = GetParam();
    const std::wstring marker = (_folder / "stored").wstring();
    ChildProcess same_name(L"\"" + program("other") + L"\" idle");
    ASSERT_TRUE(same_name.started());
    std::unique_ptr<ChildProcess> tracker;
    if (std::string(c.installed) != "none") {
        const std::wstring mode(c.installed, c.installed + std::strlen(c.installed));
        tracker = std::make_unique<ChildProcess>(L"\"" + program("installed") + L"\" " + mode +
                                                 L" VeltraTracker \"" + marker + L"\"");
        ASSERT_TRUE(tracker->started());
        if (mode != L"idle")
            ASSERT_EQ(tracker->read_line().rfind("listening ", 0), 0u);
    }

    ChildProcess quit(L"\"" + QUIT_TRACKER + L"\" \"" + program("installed") + L"\" " +
                      std::to_wstring(c.quit_seconds));
    ASSERT_TRUE(quit.ends_within(60000));
    EXPECT_EQ(quit.exit_code(), c.helper_exit);
    if (tracker) {
        ASSERT_TRUE(tracker->ends_within(10000));
        EXPECT_EQ(tracker->exit_code(), c.tracker_exit);
    }
    EXPECT_EQ(std::filesystem::exists(marker), c.stored);
    EXPECT_TRUE(same_name.running());
}

INSTANTIATE_TEST_SUITE_P(
    Installer, QuitTracker,
    testing::Values(
        // It answers: it quits by itself and stores its queue.
        QuitCase{"serve", 30, 0, 0, true},
        // It reads the request but does not end: ended once its time is up.
        QuitCase{"deaf", 2, 0, 1, false},
        // An older build without the channel, still running the installed file.
        QuitCase{"idle", 2, 0, 1, false},
        // None runs.
        QuitCase{"none", 2, 1, 0, false}));

}  // namespace
