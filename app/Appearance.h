#pragma once

#include <QObject>
#include <QPalette>

namespace platform {
class ColorScheme;
}

// Keeps the application's palette in step with the desktop's light-or-dark
// preference where the toolkit does not: when the desktop prefers dark and the
// palette Qt found is light, the program switches to a dark palette; when the
// preference goes back, the palette Qt found returns. Menus, controls and the
// interface's own colours (`Theme`) all follow the application palette, and every
// window takes a new one at once, before it draws again.
class Appearance : public QObject
{
    Q_OBJECT
public:
    // The Quick Controls style that draws menus and controls from the palette.
    static constexpr const char *kControlsStyle = "Fusion";

    explicit Appearance(platform::ColorScheme &scheme, QObject *parent = nullptr);

    // A dark palette with the brand's indigo for selections.
    static QPalette darkPalette();

    // Qt 6.4's Quick windows draw their controls from the style's palette, taken from
    // the platform when the style loads, and adopt the application's palette only
    // when it changes while they exist: a window built after the palette was set (a
    // desktop already dark answers before the window is made) would keep the light
    // one. From the call on, every Quick window takes the application's palette as
    // it is shown, before its first frame. Once per process, before the first window.
    static void handToEveryWindow();
    static bool isDark(const QPalette &palette);

private:
    void apply();

    platform::ColorScheme &m_scheme;
    QPalette m_found;
};
