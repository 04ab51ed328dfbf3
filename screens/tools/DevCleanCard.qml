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

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Rectangle {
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
                Layout.alignment: Qt.AlignTop
                visible: card.figure !== ""
                text: card.figure
                font.pixelSize: Theme.title3.pixelSize
                font.bold: true
            }
        }
    }
}
