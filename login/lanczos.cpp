#include "login/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kLobes = 3.0;

double sinc(double x) {
    if (x == 0.0)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos3(double x) {
    if (x <= -kLobes || x >= kLobes)
        return 0.0;
    return sinc(x) * sinc(x / kLobes);
}

// For one output position: the first source index it reads and the weights from there on.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// When shrinking, the kernel is stretched by the scale so that every source pixel contributes
// (otherwise a large shrink would just pick pixels and alias).
std::vector<Taps> make_taps(int in_size, int out_size) {
    const double scale = static_cast<double>(in_size) / out_size;
    const double stretch = std::max(scale, 1.0);
    const double support = kLobes * stretch;
    std::vector<Taps> taps(static_cast<size_t>(out_size));
    for (int out = 0; out < out_size; ++out) {
        const double center = (out + 0.5) * scale;
        const int first = std::max(0, static_cast<int>(std::floor(center - support)));
        const int last = std::min(in_size - 1, static_cast<int>(std::ceil(center + support)));
        Taps& tap = taps[static_cast<size_t>(out)];
        tap.first = first;
        double sum = 0.0;
        std::vector<double> raw;
        for (int in = first; in <= last; ++in) {
            const double weight = lanczos3((in + 0.5 - center) / stretch);
            raw.push_back(weight);
            sum += weight;
        }
        // Normalised so a flat area keeps its exact value; sum is never 0 since the nearest
        // source pixel is within half a pixel of the centre.
        for (double weight : raw)
            tap.weights.push_back(static_cast<float>(weight / sum));
    }
    return taps;
}

constexpr int kChannels = 4;

}  // namespace

Result<QImage> lanczos_resize(const QImage& source, QSize size) {
    if (source.isNull())
        return Error{"the image is empty"};
    if (size.width() <= 0 || size.height() <= 0)
        return Error{"the target size is empty"};

    const QImage in = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int in_w = in.width();
    const int in_h = in.height();
    const int out_w = size.width();
    const int out_h = size.height();

    // Horizontal pass into floats (in_h rows of out_w pixels), so rounding happens once.
    const std::vector<Taps> across = make_taps(in_w, out_w);
    std::vector<float> middle(static_cast<size_t>(in_h) * out_w * kChannels, 0.0f);
    for (int y = 0; y < in_h; ++y) {
        const uchar* row = in.constScanLine(y);
        float* out_row = &middle[static_cast<size_t>(y) * out_w * kChannels];
        for (int x = 0; x < out_w; ++x) {
            const Taps& tap = across[static_cast<size_t>(x)];
            float acc[kChannels] = {0, 0, 0, 0};
            for (size_t i = 0; i < tap.weights.size(); ++i) {
                const uchar* pixel = row + (tap.first + static_cast<int>(i)) * kChannels;
                for (int c = 0; c < kChannels; ++c)
                    acc[c] += tap.weights[i] * pixel[c];
            }
            std::copy(acc, acc + kChannels, out_row + x * kChannels);
        }
    }

    // Vertical pass, rounded and clamped; premultiplied colour never exceeds its alpha.
    const std::vector<Taps> down = make_taps(in_h, out_h);
    QImage out(out_w, out_h, QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return Error{"not enough memory for the scaled image"};
    for (int y = 0; y < out_h; ++y) {
        const Taps& tap = down[static_cast<size_t>(y)];
        uchar* out_row = out.scanLine(y);
        for (int x = 0; x < out_w; ++x) {
            float acc[kChannels] = {0, 0, 0, 0};
            for (size_t i = 0; i < tap.weights.size(); ++i) {
                const float* pixel =
                    &middle[(static_cast<size_t>(tap.first) + i) * out_w * kChannels +
                            static_cast<size_t>(x) * kChannels];
                for (int c = 0; c < kChannels; ++c)
                    acc[c] += tap.weights[i] * pixel[c];
            }
            const float alpha = std::clamp(std::round(acc[3]), 0.0f, 255.0f);
            for (int c = 0; c < 3; ++c) {
                out_row[x * kChannels + c] =
                    static_cast<uchar>(std::clamp(std::round(acc[c]), 0.0f, alpha));
            }
            out_row[x * kChannels + 3] = static_cast<uchar>(alpha);
        }
    }
    return out.convertToFormat(QImage::Format_RGBA8888);
}
