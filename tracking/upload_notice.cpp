#include "tracking/upload_notice.h"

void UploadNotice::set(std::string text) {
    const std::lock_guard lock(_mutex);
    _text = std::move(text);
}

void UploadNotice::clear() {
    set({});
}

std::string UploadNotice::text() const {
    const std::lock_guard lock(_mutex);
    return _text;
}

UploadNotice& activity_upload_notice() {
    // Never destroyed: the detached upload loop may use it while the process ends.
    static auto* notice = new UploadNotice();
    return *notice;
}
