#include <shlobj.h>
#include <windows.h>

#include <cstdlib>
#include <memory>

#include "platform/home_folder.h"

namespace {

struct TaskMemoryFree {
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

}  // namespace

std::filesystem::path home_folder() {
    // The wide form: a profile folder may have a name outside the ANSI code page.
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile)
        return profile;
    wchar_t* raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &raw);
    const std::unique_ptr<wchar_t, TaskMemoryFree> owned(raw);  // freed even on failure
    if (FAILED(result) || !owned)
        return {};
    return owned.get();
}
