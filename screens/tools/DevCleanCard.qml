import QtQuick
import QtQuick.Layouts
import Halvery.Ui

// One card of the Dev Clean screen: a tinted icon tile, the title over a subtitle,
// an optional figure at the trailing end, and the card's own rows below.
//
//     DevCleanCard { title: qsTr("Docker"); subtitle: …; accent: root.blue; symbol: "cube.transparent.fill" }
GlassCard {
    id: card

    property string symbol
    property color accent: Colors.indigo
    property string title
    property string subtitle
    // Shown at the end of the header when not empty.
    property string figure
    default property alias rows: body.data

    cornerRadius: 14
    padding: 18
    tint: null

    Accessible.role: Accessible.Grouping
    Accessible.name: title

    content: ColumnLayout {
        id: body
        spacing: 12

        // The header's items never turn visible or hidden: a layout that has not yet been
        // shown can miss an item that turns visible in the very turn the card first shows
        // (the total arrives with the first results and the card with the end of the
        // scan), and leaves it at the row's start, over the icon and title. An absent
        // total is an empty text with no width and no margin instead.
        RowLayout {
            Layout.fillWidth: true
            spacing: 0

            Rectangle {
                objectName: "cardIcon"
                Layout.alignment: Qt.AlignTop
                implicitWidth: 38
                implicitHeight: 38
                radius: 19
                color: Theme.withAlpha(card.accent, 0.15)
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: card.symbol
                    size: 18
                    color: card.accent
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.leftMargin: 12
                spacing: 2
                UiText {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    text: card.title
                    font: Theme.headline
                    Accessible.role: Accessible.Heading
                }
                UiText {
                    Layout.fillWidth: true
                    text: card.subtitle
                    font: Theme.caption
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
            }
            UiText {
                objectName: "cardFigure"
                readonly property bool shown: card.figure !== ""
                Layout.alignment: Qt.AlignTop
                Layout.leftMargin: shown ? 12 : 0
                Layout.preferredWidth: shown ? implicitWidth : 0
                text: card.figure
                font.pixelSize: Theme.title3.pixelSize
                font.bold: true
                Accessible.ignored: !shown
            }
        }
    }
}
