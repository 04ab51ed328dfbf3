pragma Singleton
import QtQuick

// Colours and text styles of the current appearance. Label colours follow the
// desktop's palette, so a dark desktop gives light labels on dark glass.
QtObject {
    id: theme

    readonly property SystemPalette system: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property bool dark: system.window.hslLightness < 0.5

    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    // Label colours: primary, then the three fainter levels.
    readonly property color primary: system.windowText
    readonly property color secondary: withAlpha(primary, dark ? 0.55 : 0.5)
    readonly property color tertiary: withAlpha(primary, 0.26)
    readonly property color quaternary: withAlpha(primary, 0.1)

    readonly property color windowBackground: system.window
    readonly property color sidebarBackground: dark ? Qt.lighter(system.window, 1.12) : Qt.darker(system.window, 1.035)
    // The translucent fill that stands in for the blurred material behind cards.
    readonly property color material: dark ? Qt.rgba(0.16, 0.16, 0.17, 0.62) : Qt.rgba(1, 1, 1, 0.58)
    readonly property color separator: withAlpha(primary, 0.1)

    // Text styles (pixel sizes and weights).
    // No family: the application's own font.
    readonly property font largeTitle: Qt.font({ pixelSize: 26 })
    readonly property font title: Qt.font({ pixelSize: 22 })
    readonly property font title2: Qt.font({ pixelSize: 17 })
    readonly property font title3: Qt.font({ pixelSize: 15 })
    readonly property font headline: Qt.font({ pixelSize: 13, weight: Font.DemiBold })
    readonly property font body: Qt.font({ pixelSize: 13 })
    readonly property font callout: Qt.font({ pixelSize: 12 })
    readonly property font subheadline: Qt.font({ pixelSize: 11 })
    readonly property font footnote: Qt.font({ pixelSize: 10 })
    readonly property font caption: Qt.font({ pixelSize: 10 })
    readonly property font caption2: Qt.font({ pixelSize: 10 })
}
