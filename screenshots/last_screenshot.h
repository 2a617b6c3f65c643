#pragma once
// The last screenshot taken, for the employee to see: the capture chain hands each stored
// screenshot here, and the dashboard shows when it was taken and, on request, the picture. Only
// the newest is kept, in memory: nothing is added to the disk, and the picture the employee
// sees is the file as stored (blurred if the deployment blurs).
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

struct TakenScreenshot {
    int64_t work_session_id = 0;
    std::chrono::system_clock::time_point taken;
    std::vector<uint8_t> webp;  // the stored file's bytes
    uint64_t number = 0;        // counts up with every screenshot of the process
};

class LastScreenshot {
  public:
    // Replaces the one kept. Safe to call from any thread.
    void publish(int64_t work_session_id, std::chrono::system_clock::time_point taken,
                 std::vector<uint8_t> webp);
    // A copy of the one kept, if any. Safe to call from any thread.
    std::optional<TakenScreenshot> latest() const;
    // The number of the one kept, 0 before the first: cheap, for a look on every tick.
    uint64_t latest_number() const;

  private:
    mutable std::mutex _mutex;
    std::optional<TakenScreenshot> _latest;
};

// The process's one: the capture chain publishes to it, the dashboard reads it.
LastScreenshot& last_screenshot_taken();
