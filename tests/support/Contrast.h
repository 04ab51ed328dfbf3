#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

// The contrast ratio of two opaque colours as WCAG 2 defines it, from 1 (the same
// light) to 21 (black on white): 4.5 is enough for text, 3 for rings and shapes.
inline double relativeLuminance(const QColor &colour)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor c = colour.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `ink` as it is drawn over the opaque `ground`: a translucent colour (the secondary
// text colour is the primary one at half opacity) is only as dark as the blend.
inline QColor drawnOver(const QColor &ink, const QColor &ground)
{
    const QColor i = ink.toRgb(), g = ground.toRgb();
    const double a = i.alphaF();
    return QColor::fromRgbF(float(i.redF() * a + g.redF() * (1 - a)), float(i.greenF() * a + g.greenF() * (1 - a)),
                            float(i.blueF() * a + g.blueF() * (1 - a)));
}
