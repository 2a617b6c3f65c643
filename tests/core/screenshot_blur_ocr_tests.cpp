// Whether a blurred screenshot can still be read, asked of an OCR (tesseract): a table of
// phrases, one per text size from 11 to 36 logical pixels, drawn by Qt at a display scaling on a
// frame of that display's size, blurred at each level, encoded and decoded as a capture is. The
// OCR reads every phrase of the sharp frame, and no word of any phrase once blurred.
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "screenshots/screenshot_blur.h"
#include "screenshots/webp_encoder.h"

namespace {

// Long, plain words: the OCR's guesses at a smear are short fragments, never one of these.
const std::vector<std::vector<std::string>> PHRASES = {
    {"quarterly", "revenue", "northern", "region"},
    {"invoice", "payment", "overdue", "client"},
    {"meeting", "tomorrow", "morning", "budget"},
    {"salary", "review", "personal", "private"},
    {"password", "account", "security", "settings"},
    {"customer", "complaint", "delivery", "refund"},
    {"project", "deadline", "friday", "contract"},
};
const std::vector<int> TEXT_SIZES = {11, 13, 16, 20, 24, 28, 36};  // logical pixels at 100 %

struct Screen {
    int width;
    int height;
    int scale_percent;
};

std::string screen_name(const Screen& screen) {
    return std::to_string(screen.width) + "x" + std::to_string(screen.height) + " at " +
           std::to_string(screen.scale_percent) + " %";
}

void ensure_application() {
    static int argc = 1;
    static char name[] = "screenshot_blur_ocr_tests";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
}

// Where row `row` of the table lies: its baseline, and the strip of the frame that holds it.
int row_pixels(const Screen& screen, size_t row) {
    return TEXT_SIZES[row] * screen.scale_percent / 100;
}
int table_margin(const Screen& screen) {
    return screen.height / 20;
}
int row_baseline(const Screen& screen, size_t row) {
    int baseline = 2 * table_margin(screen);
    for (size_t above = 0; above <= row; ++above)
        baseline += row_pixels(screen, above) * 3 / 2;
    return baseline;
}
QRect row_strip(const Screen& screen, size_t row) {
    const int pixels = row_pixels(screen, row), margin = table_margin(screen);
    const int top = row_baseline(screen, row) - pixels * 5 / 4;
    return QRect(margin, top, screen.width - 2 * margin, pixels * 7 / 4);
}

// A light window on a desktop: one phrase per line, each line's size the row's text size at
// the display's scaling, black on white (the sharpest contrast a screen shows).
RgbFrame text_table(const Screen& screen) {
    ensure_application();
    QImage image(screen.width, screen.height, QImage::Format_RGB888);
    image.fill(QColor("#3a6ea5"));
    const int margin = table_margin(screen);
    QPainter painter(&image);
    painter.fillRect(margin, margin, screen.width - 2 * margin, screen.height - 2 * margin,
                     Qt::white);
    painter.setPen(Qt::black);
    for (size_t row = 0; row < TEXT_SIZES.size(); ++row) {
        QFont font("DejaVu Sans");
        font.setPixelSize(row_pixels(screen, row));
        painter.setFont(font);
        std::string line;
        for (const std::string& word : PHRASES[row])
            line += (line.empty() ? "" : " ") + word;
        painter.drawText(2 * margin, row_baseline(screen, row), QString::fromStdString(line));
    }
    painter.end();
    RgbFrame frame{screen.width, screen.height, {}};
    frame.pixels.resize(static_cast<size_t>(screen.width) * screen.height * 3);
    for (int y = 0; y < screen.height; ++y)
        std::copy_n(image.constScanLine(y), screen.width * 3,
                    &frame.pixels[static_cast<size_t>(y) * screen.width * 3]);
    return frame;
}

// What a stored screenshot shows: the frame through the shipped encoder and back.
QImage encoded_and_decoded(RgbFrame frame) {
    const auto webp = encode_webp(std::move(frame));
    if (!webp)
        return {};
    int width = 0, height = 0;
    uint8_t* rgb = WebPDecodeRGB(webp->data(), webp->size(), &width, &height);
    if (rgb == nullptr)
        return {};
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        std::copy_n(rgb + static_cast<size_t>(y) * width * 3, width * 3, image.scanLine(y));
    WebPFree(rgb);
    return image;
}

// The words the OCR reads in a strip of one line of text, in lower case: the strip as one line
// (tesseract's --psm 7), at least 60 pixels high, since it reads small print best enlarged. A
// reader who wanted the text would help it so; a whole page leaves it guessing at the layout.
std::set<std::string> ocr_words(const QImage& strip, const QString& folder) {
    const QString file = folder + "/line.png";
    const QImage enlarged =
        strip.height() >= 60
            ? strip
            : strip.scaledToHeight(60, Qt::SmoothTransformation).convertToFormat(strip.format());
    if (!enlarged.save(file))
        return {};
    QProcess tesseract;
    tesseract.start("tesseract", {file, "stdout", "--psm", "7"});
    if (!tesseract.waitForFinished(-1) || tesseract.exitCode() != 0)
        return {"(tesseract failed: " + tesseract.readAllStandardError().toStdString() + ")"};
    const std::string text = tesseract.readAllStandardOutput().toStdString();
    std::set<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.insert(word);
            word.clear();
        }
    }
    return words;
}

// Per row, how many of its words the OCR reads in the row's strip of the stored screenshot;
// prints them beside the row's size.
std::vector<int> words_read_per_row(const QImage& stored, const QString& folder,
                                    const Screen& screen, const char* level) {
    std::vector<int> per_row;
    std::string report = screen_name(screen) + ", " + level + ": words read per size";
    for (size_t row = 0; row < PHRASES.size(); ++row) {
        const std::set<std::string> read = ocr_words(stored.copy(row_strip(screen, row)), folder);
        int found = 0;
        for (const std::string& word : PHRASES[row])
            found += read.count(word) ? 1 : 0;
        per_row.push_back(found);
        report += "  " + std::to_string(row_pixels(screen, row)) + "px " + std::to_string(found) +
                  "/" + std::to_string(PHRASES[row].size());
    }
    std::printf("%s\n", report.c_str());
    return per_row;
}

class BlurredTextTest : public testing::TestWithParam<Screen> {};

TEST_P(BlurredTextTest, TheOcrReadsEveryPhraseSharpAndNoWordBlurred) {
    const Screen screen = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const RgbFrame sharp = text_table(screen);

    const auto read_sharp =
        words_read_per_row(encoded_and_decoded(sharp), folder.path(), screen, "none");
    for (size_t row = 0; row < PHRASES.size(); ++row)
        EXPECT_EQ(read_sharp[row], 4) << "sharp, " << TEXT_SIZES[row] << " px at 100 %";

    for (const auto [blur, level] :
         {std::pair{ScreenshotBlur::light, "light"}, std::pair{ScreenshotBlur::strong, "strong"}}) {
        RgbFrame blurred = sharp;
        blur_frame(blurred, blur);
        const auto read =
            words_read_per_row(encoded_and_decoded(blurred), folder.path(), screen, level);
        for (size_t row = 0; row < PHRASES.size(); ++row)
            EXPECT_EQ(read[row], 0) << level << ", " << TEXT_SIZES[row] << " px at 100 %";
    }
}

// A desktop monitor and a laptop at the usual scalings, a 1080-line screen at twice its size
// (the largest text a frame of that height shows), and 4K at 150 and 200 %.
INSTANTIATE_TEST_SUITE_P(Screens, BlurredTextTest,
                         testing::Values(Screen{1920, 1080, 100}, Screen{1920, 1080, 150},
                                         Screen{1920, 1080, 200}, Screen{2560, 1440, 150},
                                         Screen{3840, 2160, 150}, Screen{3840, 2160, 200}),
                         [](const testing::TestParamInfo<Screen>& info) {
                             return std::to_string(info.param.height) + "p_at_" +
                                    std::to_string(info.param.scale_percent);
                         });

}  // namespace
