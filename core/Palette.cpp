/*
 * Defines the interface's fixed colours as sRGB fractions and the brand gradient built from two of
 * them.
 */
#include "core/Palette.h"

namespace Palette {
QColor indigo() { return QColor::fromRgbF(0.388f, 0.400f, 0.945f, 1.0f); }
QColor violet() { return QColor::fromRgbF(0.486f, 0.227f, 0.929f, 1.0f); }
QColor rose() { return QColor::fromRgbF(0.957f, 0.247f, 0.369f, 1.0f); }
QColor emerald() { return QColor::fromRgbF(0.063f, 0.725f, 0.506f, 1.0f); }

QLinearGradient brandGradient()
{
    QLinearGradient g(0, 0, 1, 1);
    // The 0..1 coordinates become relative to each filled shape's bounding box.
    g.setCoordinateMode(QGradient::ObjectMode);
    g.setColorAt(0, indigo());
    g.setColorAt(1, violet());
    return g;
}
} // namespace Palette
