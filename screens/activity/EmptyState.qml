import QtQuick
import QtQuick.Layouts
import Halvery.Ui

// Says that a list has nothing to show: a large symbol, a title and a description,
// centred in at least `minimumHeight`.
//
//     EmptyState {
//         title: qsTr("Nothing here yet"); description: qsTr("…")
//         symbol: "clock.arrow.circlepath"
//     }
Item {
    id: empty

    property string symbol
    property string title
    property string description
    property real minimumHeight: 220
    // Lines of the description aligned leading instead of centred.
    property bool leadingDescription: false

    implicitHeight: Math.max(minimumHeight, column.implicitHeight + 32)
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ". " + description

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 460)
        spacing: 8
        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            symbol: empty.symbol
            size: 40
            color: Theme.tertiary
        }
        UiText {
            objectName: "emptyTitle"
            Layout.alignment: Qt.AlignHCenter
            text: empty.title
            font.pixelSize: Theme.title3.pixelSize
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }
        UiText {
            objectName: "emptyDescription"
            Layout.fillWidth: true
            text: empty.description
            font: Theme.callout
            color: Theme.secondary
            wrapMode: Text.Wrap
            horizontalAlignment: empty.leadingDescription ? Text.AlignLeft : Text.AlignHCenter
            Accessible.ignored: true
        }
    }
}
