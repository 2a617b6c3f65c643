#pragma once
// Image resizing with a separable Lanczos-3 filter, which Qt does not offer (its smooth
// scaling is bilinear and blurs a logo that is shrunk a lot).
#include <QImage>
#include <QSize>

#include "core/result.h"

// The source scaled to exactly `size`, whatever the proportions, as a QImage in
// Format_RGBA8888. Colours are filtered premultiplied by alpha, so transparent pixels do not
// bleed their colour into the edges. An error for a null source or an empty size.
Result<QImage> lanczos_resize(const QImage& source, QSize size);
