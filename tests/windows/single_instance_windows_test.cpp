// The pipe that keeps one tracker per user and session, under wine: another program's pipe of
// the name, made first and open to everyone, neither keeps the tracker from starting nor hears
// its starts; the tracker's own pipe lets this user alone in, and this user's next start reaches
// it and brings its window back. Wine keeps the descriptor but checks no access when a pipe is
// opened, so a refusal of another user is Windows' part and not shown here.
#include <windows.h>
// after windows.h, which they need
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/single_instance.h"
#include "platform/windows/instance_pipe.h"
#include "tests/windows/child_process.h"

namespace {

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

std::string sid_text(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return "?";
    const std::unique_ptr<void, LocalFreer> owner(text);
    return QString::fromWCharArray(text).toStdString();
}

std::string this_user() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    std::vector<unsigned char> buffer(256);
    DWORD size = 0;
    const bool read = GetTokenInformation(token, TokenUser, buffer.data(),
                                          static_cast<DWORD>(buffer.size()), &size);
    CloseHandle(token);
    return read ? sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid) : "";
}

// "allowed <SID>" or "denied <SID>" per entry of the pipe's DACL; "no DACL" when it has none,
// which lets everyone in.
std::vector<std::string> pipe_access(const std::wstring& pipe) {
    const HANDLE handle =
        CreateFileW(pipe.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {"cannot open the pipe: error " + std::to_string(GetLastError())};
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(handle, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, &dacl, nullptr, &descriptor);
    CloseHandle(handle);
    const std::unique_ptr<void, LocalFreer> owner(descriptor);
    if (read != ERROR_SUCCESS)
        return {"GetSecurityInfo: error " + std::to_string(read)};
    if (dacl == nullptr)
        return {"no DACL"};
    std::vector<std::string> entries;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(dacl, index, &entry))
            continue;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            entries.push_back("allowed " + sid_text(&allowed->SidStart));
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            auto* denied = static_cast<ACCESS_DENIED_ACE*>(entry);
            entries.push_back("denied " + sid_text(&denied->SidStart));
        } else {
            entries.push_back("entry of type " + std::to_string(header->AceType));
        }
    }
    return entries;
}

TEST(SingleInstancePipe, AStrangersPipeNeitherStopsItNorHearsItsStarts) {
    int argc = 1;
    char name[] = "windows_single_instance_test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const QString base =
        QStringLiteral("veltra-single-instance-test-%1").arg(GetCurrentProcessId());
    const std::vector<std::wstring> names = instance_pipe_names(base.toStdWString());
    ASSERT_FALSE(names.empty());
    ChildProcess stranger(
        L"\""
        L"" INSTANCE_HELPER L"\" squat " +
        names[0]);
    ASSERT_EQ(stranger.read_line(), "ready");

    SingleInstance first(base);
    EXPECT_FALSE(first.activate_running_instance());
    int activations = 0;
    ASSERT_EQ(first.listen([&activations] { ++activations; }),
              SingleInstance::ListenResult::listening);
    const std::string user = this_user();
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(pipe_access(names[1]), std::vector<std::string>{"allowed " + user});

    // The same user's next start finds the running one, which brings its window back.
    SingleInstance second(base);
    EXPECT_TRUE(second.activate_running_instance());
    const QDeadlineTimer deadline(20000);
    while (activations == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(activations, 1);

    stranger.end();
    ASSERT_TRUE(stranger.ends_within(10000));
    EXPECT_EQ(stranger.read_line(), "") << "the stranger's pipe was told something";
}

}  // namespace
