#pragma once

#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>

// The fixed colours of the interface, sRGB at full opacity.
namespace Palette {
QColor indigo();  // the main accent
QColor violet();  // the second brand colour
QColor rose();    // failures and warnings
QColor emerald(); // success
// indigo to violet, top-leading to bottom-trailing of a unit square
// (use QGradient::ObjectMode to stretch it over whatever it fills).
QLinearGradient brandGradient();
} // namespace Palette
