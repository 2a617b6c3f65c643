// The GDI screen grab under wine: a window of the test's own over the primary monitor, filled
// with one known colour, comes back in that colour.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/screen_grab.h"

namespace {

constexpr BYTE RED = 40;
constexpr BYTE GREEN = 120;
constexpr BYTE BLUE = 200;

class ColourWindow {
  public:
    ColourWindow() {
        _brush = CreateSolidBrush(RGB(RED, GREEN, BLUE));
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hbrBackground = _brush;
        window_class.lpszClassName = L"ScreenGrabTestWindow";
        RegisterClassW(&window_class);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
        const RECT area = monitor.rcMonitor;
        _window =
            CreateWindowExW(WS_EX_TOPMOST, L"ScreenGrabTestWindow", L"grab", WS_POPUP, area.left,
                            area.top, area.right - area.left, area.bottom - area.top, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
        ShowWindow(_window, SW_SHOW);
        UpdateWindow(_window);
        // Let the window system catch up with the window before anything reads the screen.
        for (int round = 0; round < 20; ++round) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            Sleep(25);
        }
    }
    ~ColourWindow() {
        DestroyWindow(_window);
        UnregisterClassW(L"ScreenGrabTestWindow", GetModuleHandleW(nullptr));
        DeleteObject(_brush);
    }
    HWND handle() const { return _window; }

  private:
    HBRUSH _brush = nullptr;
    HWND _window = nullptr;
};

TEST(GdiScreenGrab, ReadsTheColourOfTheWindowOverTheScreen) {
    const auto grab = make_screen_grab();
    ColourWindow window;
    ASSERT_NE(window.handle(), nullptr);
    const Result<RgbFrame> frame = grab->grab();
    ASSERT_TRUE(frame) << frame.error().message;
    ASSERT_GT(frame->width, 0);
    ASSERT_GT(frame->height, 0);
    // The DIB's B, G, R, X bytes, handed on as they are.
    ASSERT_EQ(frame->layout, PixelLayout::bgrx);
    ASSERT_EQ(frame->pixels.size(), static_cast<size_t>(frame->width) * frame->height * 4);
    // Nearly every pixel is the window's colour (a window manager may draw a frame or a panel).
    size_t matching = 0;
    const size_t pixels = static_cast<size_t>(frame->width) * frame->height;
    for (size_t index = 0; index < pixels; ++index) {
        const uint8_t* pixel = &frame->pixels[index * 4];
        matching += pixel[2] == RED && pixel[1] == GREEN && pixel[0] == BLUE;
    }
    EXPECT_GT(matching, pixels * 9 / 10);
    const uint8_t* centre =
        &frame->pixels[(static_cast<size_t>(frame->height / 2) * frame->width + frame->width / 2) *
                       4];
    EXPECT_EQ(centre[2], RED);
    EXPECT_EQ(centre[1], GREEN);
    EXPECT_EQ(centre[0], BLUE);
}

// At a display scale above 100 %, the grab still covers the whole primary monitor in its physical
// pixels. Run by tests/windows/scaling_test.sh with the monitor's size and the dots per inch set
// in the prefix (LogPixels); skipped without them.
TEST(GdiScreenGrab, CoversThePrimaryMonitorInPhysicalPixelsWhenScaled) {
    const char* expected_screen = std::getenv("TRACKER_EXPECTED_SCREEN");  // e.g. "2560x1600"
    const char* expected_dpi = std::getenv("TRACKER_EXPECTED_DPI");        // e.g. "192"
    int width = 0;
    int height = 0;
    if (!expected_screen || !expected_dpi ||
        std::sscanf(expected_screen, "%dx%d", &width, &height) != 2)
        GTEST_SKIP() << "run by scaling_test.sh";
    const auto grab = make_screen_grab();
    // The scale took effect: the system's dots per inch are the prefix's.
    ASSERT_EQ(GetDpiForSystem(), static_cast<UINT>(std::atoi(expected_dpi)));
    const Result<RgbFrame> frame = grab->grab();
    ASSERT_TRUE(frame) << frame.error().message;
    EXPECT_EQ(frame->width, width);
    EXPECT_EQ(frame->height, height);
}

}  // namespace
