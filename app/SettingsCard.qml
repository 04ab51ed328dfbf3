import QtQuick
import QtQuick.Layouts
import Halvery.Ui

// One card of the settings screen: a symbol and a heading over a divider, then the
// card's rows 10 points apart, on a thin translucent fill with a faint edge. It
// lifts a little under the pointer.
//
//     SettingsCard { title: qsTr("General"); icon: "gearshape.fill"; iconColor: "grey"; SettingsToggle { … } }
HoverLift {
    id: card

    required property string title
    required property string icon
    required property color iconColor
    default property alias rows: body.data

    liftBy: 1

    Rectangle {
        readonly property real cornerRadius: 14
        radius: cornerRadius
        color: Theme.material
        border.width: 1
        border.color: Theme.withAlpha(Theme.primary, 0.06)
        implicitWidth: stack.implicitWidth + 36
        implicitHeight: stack.implicitHeight + 36

        ColumnLayout {
            id: stack
            anchors.fill: parent
            anchors.margins: 18
            spacing: 12

            RowLayout {
                spacing: 10
                SymbolIcon {
                    Layout.alignment: Qt.AlignVCenter
                    symbol: card.icon
                    color: card.iconColor
                    size: Theme.title3.pixelSize + 2
                }
                UiText {
                    Layout.alignment: Qt.AlignVCenter
                    Layout.fillWidth: true
                    text: card.title
                    font: Theme.headline
                    elide: Text.ElideRight
                    Accessible.role: Accessible.Heading
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.separator
            }
            ColumnLayout {
                id: body
                Layout.fillWidth: true
                spacing: 10
            }
        }
    }
}
