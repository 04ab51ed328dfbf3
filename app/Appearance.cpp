#include "app/Appearance.h"

#include "core/Palette.h"
#include "platform/ColorScheme.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace {
// Sends `window`, when it is a Quick window, the event that a change of the
// application's palette sends: the window and its controls take that palette.
void handPaletteTo(QObject *window)
{
    if (!qobject_cast<QQuickWindow *>(window))
        return;
    QEvent paletteChange(QEvent::ApplicationPaletteChange);
    QCoreApplication::sendEvent(window, &paletteChange);
}

// Hands the palette to each Quick window as it is shown.
class WindowPaletteHandOff : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            handPaletteTo(watched);
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

Appearance::Appearance(platform::ColorScheme &scheme, QObject *parent)
    : QObject(parent)
    , m_scheme(scheme)
    , m_found(QGuiApplication::palette())
{
    connect(&m_scheme, &platform::ColorScheme::preferenceChanged, this, &Appearance::apply);
    apply();
}

bool Appearance::isDark(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

QPalette Appearance::darkPalette()
{
    // Button and window colours; Qt derives the bevel shades and the text colours.
    QPalette p(QColor(0x3a, 0x3a, 0x3c), QColor(0x2b, 0x2b, 0x2d));
    p.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x21));
    p.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2c));
    p.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3c));
    p.setColor(QPalette::ToolTipText, QColor(0xf2, 0xf2, 0xf7));
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    const QColor indigo = Palette::indigo();
    // A shade deeper than the accent, so white text on a selection stays readable.
    p.setColor(QPalette::Highlight, indigo.darker(112));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, indigo.lighter(140));
    p.setColor(QPalette::LinkVisited, Palette::violet().lighter(140));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x7c, 0x7c, 0x80));
    return p;
}

void Appearance::handToEveryWindow()
{
    auto *filter = new WindowPaletteHandOff(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

void Appearance::apply()
{
    const bool wantDark = m_scheme.preference() == platform::ColorScheme::Preference::dark;
    const QPalette wanted = wantDark && !isDark(m_found) ? darkPalette() : m_found;
    if (QGuiApplication::palette() == wanted)
        return;
    QGuiApplication::setPalette(wanted);
    // Qt posts the change to the windows, and a window may draw frames before it
    // comes (the first frame takes long); meanwhile the window's own colour and
    // its menu bar would keep the old palette while everything else has the new.
    for (QWindow *window : QGuiApplication::allWindows())
        handPaletteTo(window);
}
