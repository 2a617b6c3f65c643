// The X11 screen grab against Xvfb servers of its own: a known pattern on the screen comes back
// pixel for pixel, with shared memory, without it (as on a remote display) and at 16 bits a
// pixel; and through the capture chain it decodes to the same pattern within WebP's loss.
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/config.h"
#include "platform/screen_grab.h"
#include "screenshots/screenshot_controller.h"
#include "store/db_init.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/tracker_folders.h"

// Last: Xlib defines Status, None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Four quadrants: red, green / blue, white, from the top left.
constexpr uint8_t QUADRANT_COLOURS[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

int quadrant_of(int x, int y, int width, int height) {
    return (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
}

// An Xvfb of the test's own, on a display number the server picks, with DISPLAY pointing at it
// while it lives.
class OwnXvfb {
  public:
    OwnXvfb(const std::string& screen, bool with_shared_memory) {
        std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", "1",  "-screen", "0",
                                         screen,          "-nolisten",  "tcp"};
        if (!with_shared_memory) {
            argv.push_back("-extension");
            argv.push_back("MIT-SHM");
        }
        _server = std::make_unique<ChildProcess>(argv);
        const auto number = _server->read_line(10s);
        if (!number)
            throw std::runtime_error("Xvfb did not start");
        _display = ":" + *number;
        setenv("DISPLAY", _display.c_str(), 1);
    }
    ~OwnXvfb() {
        unsetenv("DISPLAY");
        // Ended gently, so that it removes its lock file and socket.
        _server->send_signal(SIGTERM);
        _server->wait(10s);
    }
    const std::string& name() const { return _display; }

  private:
    std::unique_ptr<ChildProcess> _server;
    std::string _display;
};

// A window over the whole screen painted with the four quadrants; kept while it lives.
class PatternWindow {
  public:
    PatternWindow() : _display(XOpenDisplay(nullptr)) {
        if (_display == nullptr)
            throw std::runtime_error("cannot open the test display");
        const int screen = DefaultScreen(_display);
        width = DisplayWidth(_display, screen);
        height = DisplayHeight(_display, screen);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(_display, screen);
        _window = XCreateWindow(_display, RootWindow(_display, screen), 0, 0, width, height, 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel, &attributes);
        XSelectInput(_display, _window, ExposureMask);
        XMapRaised(_display, _window);
        XEvent event;
        do {
            XNextEvent(_display, &event);
        } while (event.type != Expose);
        const GC gc = XCreateGC(_display, _window, 0, nullptr);
        for (int q = 0; q < 4; ++q) {
            XColor colour{};
            colour.red = QUADRANT_COLOURS[q][0] * 257;
            colour.green = QUADRANT_COLOURS[q][1] * 257;
            colour.blue = QUADRANT_COLOURS[q][2] * 257;
            XAllocColor(_display, DefaultColormap(_display, screen), &colour);
            XSetForeground(_display, gc, colour.pixel);
            XFillRectangle(_display, _window, gc, q % 2 == 0 ? 0 : width / 2,
                           q < 2 ? 0 : height / 2, width - width / 2, height - height / 2);
        }
        XFreeGC(_display, gc);
        XSync(_display, False);
    }
    ~PatternWindow() { XCloseDisplay(_display); }

    int width = 0;
    int height = 0;

  private:
    Display* _display;
    Window _window = 0;
};

// How many pixels differ from the pattern by more than `tolerance` in any channel; the pixels
// in R, G, B bytes, or in B, G, R, X bytes when `bgrx`.
int pixels_off_pattern(const uint8_t* pixels, int width, int height, int tolerance,
                       bool bgrx = false) {
    const size_t step = bgrx ? 4 : 3;
    const int red = bgrx ? 2 : 0, blue = bgrx ? 0 : 2;
    int off = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* pixel = pixels + (static_cast<size_t>(y) * width + x) * step;
            const uint8_t rgb[3] = {pixel[red], pixel[1], pixel[blue]};
            const uint8_t* expected = QUADRANT_COLOURS[quadrant_of(x, y, width, height)];
            for (int c = 0; c < 3; ++c) {
                if (std::abs(rgb[c] - expected[c]) > tolerance) {
                    ++off;
                    break;
                }
            }
        }
    }
    return off;
}

// A window over the whole screen, white, full of lines of small black text in the server's
// default font (6x13 "fixed": 13-pixel lines, 1-pixel strokes) in the block from TEXT_LEFT,
// TEXT_TOP to TEXT_RIGHT, TEXT_BOTTOM; the page is blank to the right of it.
constexpr int TEXT_LEFT = 10, TEXT_TOP = 10, TEXT_RIGHT = 778, TEXT_BOTTOM = 590;
class TextPageWindow {
  public:
    TextPageWindow() : _display(XOpenDisplay(nullptr)) {
        if (_display == nullptr)
            throw std::runtime_error("cannot open the test display");
        const int screen = DefaultScreen(_display);
        width = DisplayWidth(_display, screen);
        height = DisplayHeight(_display, screen);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixel(_display, screen);
        _window = XCreateWindow(_display, RootWindow(_display, screen), 0, 0, width, height, 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel, &attributes);
        XSelectInput(_display, _window, ExposureMask);
        XMapRaised(_display, _window);
        XEvent event;
        do {
            XNextEvent(_display, &event);
        } while (event.type != Expose);
        const GC gc = XCreateGC(_display, _window, 0, nullptr);
        XSetForeground(_display, gc, BlackPixel(_display, screen));
        const std::string line =
            "Salary review 2027: A. Meyer 61,200; B. Okafor 58,950; diagnosis letter attached, "
            "account 4417 0032 9981 - private and confidential";
        for (int y = TEXT_TOP + 11, shift = 0; y < TEXT_BOTTOM; y += 13, shift += 7) {
            // Each line starts elsewhere in the text, as the lines of a real page differ.
            const std::string text =
                line.substr(shift % line.size()) + " " + line.substr(0, shift % line.size());
            XDrawString(_display, _window, gc, TEXT_LEFT, y, text.c_str(),
                        static_cast<int>(text.size()));
        }
        XFreeGC(_display, gc);
        XSync(_display, False);
    }
    ~TextPageWindow() { XCloseDisplay(_display); }

    int width = 0;
    int height = 0;

  private:
    Display* _display;
    Window _window = 0;
};

// Glyph detail in a picture, without reading it: the root mean square, over the text block, of
// the second difference of luminance between neighbouring pixels, along the lines and across
// them, the larger of the two. Its response is 1 to 4 for periods of 2 to 6 pixels (the strokes
// and gaps of glyphs of 8 to 16 pixel text: this font's cell is 6 pixels wide and 13 high), nil
// for flat areas, and a quarter or less for periods of 12 pixels or more (the gaps between
// words and the lines of text, which are layout, not text). Across the lines as well: a blur of
// the rows alone leaves each glyph's shape from top to bottom as sharp as it was.
double glyph_detail(const std::vector<uint8_t>& rgb, int width, int height) {
    const auto luma = [&](int x, int y) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    };
    double largest = 0;
    for (const auto [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}}) {
        double sum = 0;
        long count = 0;
        for (int y = TEXT_TOP + 1; y < std::min(height, TEXT_BOTTOM) - 1; ++y) {
            for (int x = TEXT_LEFT + 2; x < TEXT_RIGHT - 2; ++x) {
                const double second = 2 * luma(x, y) - luma(x - dx, y - dy) - luma(x + dx, y + dy);
                sum += second * second;
                ++count;
            }
        }
        largest = std::max(largest, std::sqrt(sum / static_cast<double>(count)));
    }
    return largest;
}

// The mean luminance of a rectangle.
double mean_luma(const std::vector<uint8_t>& rgb, int width, int left, int top, int right,
                 int bottom) {
    double sum = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        }
    return sum / (static_cast<double>(right - left) * (bottom - top));
}

// The capture chain with the blur, from the screen to the decoded file it stored.
std::vector<uint8_t> capture_and_decode(ScreenshotBlur blur, int& width, int& height) {
    TempHome home;
    const config::Paths paths = prepare_tracker_folders(home.path());
    FakeClock clock;
    const auto grab = make_screen_grab();
    ScreenshotController controller(*grab, clock, test_settings("https://127.0.0.1:1/api"),
                                    paths.DB_PATH, paths.SCREENSHOT_FOLDER, {}, {}, blur);
    if (!controller.capture_screenshot(5, 3, 11))
        return {};
    const auto row = Database(paths.DB_PATH).fetch_one("SELECT photo_path FROM screenshots");
    if (!row)
        return {};
    std::ifstream in(*as_text((*row)[0]), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint8_t* rgb = WebPDecodeRGB(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 &width, &height);
    if (rgb == nullptr)
        return {};
    std::vector<uint8_t> pixels(rgb, rgb + static_cast<size_t>(width) * height * 3);
    WebPFree(rgb);
    return pixels;
}

TEST(X11ScreenGrabTest, GivesTheScreenPixelForPixel) {
    // A 24-bit screen keeps B, G, R, X bytes, which the frame hands on as they are; a 16-bit one
    // is converted to RGB.
    struct Case {
        const char* screen;
        bool shared_memory;
        PixelLayout layout;
    };
    for (const Case& c :
         {Case{"320x240x24", true, PixelLayout::bgrx}, Case{"320x240x24", false, PixelLayout::bgrx},
          Case{"200x150x16", true, PixelLayout::rgb}}) {
        SCOPED_TRACE(std::string(c.screen) + (c.shared_memory ? " with" : " without") + " MIT-SHM");
        OwnXvfb server(c.screen, c.shared_memory);
        PatternWindow pattern;
        const Result<RgbFrame> frame = make_screen_grab()->grab();
        ASSERT_TRUE(frame) << frame.error().message;
        EXPECT_EQ(frame->width, pattern.width);
        EXPECT_EQ(frame->height, pattern.height);
        ASSERT_EQ(frame->layout, c.layout);
        const size_t bytes = c.layout == PixelLayout::bgrx ? 4 : 3;
        ASSERT_EQ(frame->pixels.size(),
                  static_cast<size_t>(pattern.width) * pattern.height * bytes);
        EXPECT_EQ(pixels_off_pattern(frame->pixels.data(), frame->width, frame->height, 0,
                                     c.layout == PixelLayout::bgrx),
                  0);
    }
}

TEST(X11ScreenGrabTest, NoDisplayIsAnErrorNotACrash) {
    unsetenv("DISPLAY");
    const Result<RgbFrame> frame = make_screen_grab()->grab();
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().message, "cannot open the X display");
}

TEST(X11ScreenGrabTest, TheCaptureOfThePatternDecodesToIt) {
    OwnXvfb server("640x480x24", true);
    PatternWindow pattern;
    TempHome home;
    const config::Paths paths = prepare_tracker_folders(home.path());
    FakeClock clock;
    const auto grab = make_screen_grab();
    ScreenshotController controller(*grab, clock, test_settings("https://127.0.0.1:1/api"),
                                    paths.DB_PATH, paths.SCREENSHOT_FOLDER);
    ASSERT_TRUE(controller.capture_screenshot(5, 3, 11));

    const auto row = Database(paths.DB_PATH).fetch_one("SELECT photo_path FROM screenshots");
    ASSERT_TRUE(row);
    std::ifstream in(*as_text((*row)[0]), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int width = 0;
    int height = 0;
    uint8_t* rgb = WebPDecodeRGB(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 &width, &height);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    // Lossy WebP blurs the borders between quadrants a little, and nothing else.
    EXPECT_LT(pixels_off_pattern(rgb, width, height, 40), width * height / 100);
    WebPFree(rgb);
}

}  // namespace

namespace {

// A page of small text, captured blurred, keeps no glyph. Its glyph detail (see glyph_detail)
// must stay under 3 grey levels: this page, captured sharp, measures about 0.8 times the
// contrast of its strokes (black on white gives about 200), so 3 stands for strokes of under 4
// grey levels, 1.5 % of the range, where a sharp stroke is barely seen at all (the eye's
// threshold is about 1 %) and a glyph cannot be read. What the blurred captures keep of it is
// WebP's own noise: a Gaussian of sigma 4.5 leaves 0.002 % of a 6-pixel period. The light blur
// keeps the layout: the text block stays darker than the blank page beside it.
TEST(X11ScreenGrabTest, ABlurredCaptureOfSmallTextKeepsNoGlyph) {
    OwnXvfb server("1000x600x24", true);
    TextPageWindow page;
    int width = 0, height = 0;
    const std::vector<uint8_t> sharp = capture_and_decode(ScreenshotBlur::none, width, height);
    ASSERT_FALSE(sharp.empty());
    const double sharp_detail = glyph_detail(sharp, width, height);
    EXPECT_GT(sharp_detail, 20.0) << "the measure must see the text of the sharp capture";
    for (const ScreenshotBlur blur : {ScreenshotBlur::light, ScreenshotBlur::strong}) {
        const std::vector<uint8_t> blurred = capture_and_decode(blur, width, height);
        ASSERT_FALSE(blurred.empty());
        const double detail = glyph_detail(blurred, width, height);
        std::printf("glyph detail: sharp %.2f, blur radius %d: %.3f\n", sharp_detail,
                    blur_radius(blur), detail);
        EXPECT_LT(detail, 3.0) << "radius " << blur_radius(blur);
    }
    // The layout under the light blur: the text block against the blank page beside it.
    const std::vector<uint8_t> light = capture_and_decode(ScreenshotBlur::light, width, height);
    ASSERT_FALSE(light.empty());
    const double block = mean_luma(light, width, TEXT_LEFT + 20, 40, TEXT_RIGHT - 20, 560);
    const double blank = mean_luma(light, width, TEXT_RIGHT + 60, 40, width - 10, 560);
    std::printf("light blur: text block %.1f, blank page %.1f\n", block, blank);
    EXPECT_GT(blank - block, 10.0) << "the text block can no longer be told from the page";
}

}  // namespace
