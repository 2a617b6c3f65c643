#pragma once
// A screen for the tests of the capture chain: four solid quadrants (red, green, blue, white
// from the top left, row by row) of a size the test chooses, or an error while `failure` is set.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/screen_grab.h"

class FakeScreenGrab final : public ScreenGrab {
  public:
    FakeScreenGrab(int width = 64, int height = 48) : _width(width), _height(height) {}

    Result<RgbFrame> grab() override {
        ++grabs;
        if (while_grabbing)
            while_grabbing();
        {
            std::lock_guard lock(_mutex);
            if (_failure)
                return Error{*_failure};
        }
        RgbFrame frame;
        frame.width = _width;
        frame.height = _height;
        frame.pixels.resize(static_cast<size_t>(_width) * _height * 3);
        for (int y = 0; y < _height; ++y) {
            for (int x = 0; x < _width; ++x) {
                const int quadrant = (y < _height / 2 ? 0 : 2) + (x < _width / 2 ? 0 : 1);
                static constexpr uint8_t colours[4][3] = {
                    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
                uint8_t* pixel = &frame.pixels[(static_cast<size_t>(y) * _width + x) * 3];
                for (int c = 0; c < 3; ++c)
                    pixel[c] = colours[quadrant][c];
            }
        }
        return frame;
    }

    void fail_with(std::optional<std::string> failure) {
        std::lock_guard lock(_mutex);
        _failure = std::move(failure);
    }

    std::atomic<int> grabs{0};
    // Runs inside every grab, as the time a grab takes (set before the grabs begin).
    std::function<void()> while_grabbing;

  private:
    int _width;
    int _height;
    std::mutex _mutex;
    std::optional<std::string> _failure;
};
