#include "screenshots/last_screenshot.h"

void LastScreenshot::publish(int64_t work_session_id, std::chrono::system_clock::time_point taken,
                             std::vector<uint8_t> webp) {
    std::lock_guard lock(_mutex);
    const uint64_t number = _latest ? _latest->number + 1 : 1;
    _latest = TakenScreenshot{work_session_id, taken, std::move(webp), number};
}

std::optional<TakenScreenshot> LastScreenshot::latest() const {
    std::lock_guard lock(_mutex);
    return _latest;
}

uint64_t LastScreenshot::latest_number() const {
    std::lock_guard lock(_mutex);
    return _latest ? _latest->number : 0;
}

LastScreenshot& last_screenshot_taken() {
    static LastScreenshot last;
    return last;
}
