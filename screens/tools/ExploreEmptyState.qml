import QtQuick
import QtQuick.Layouts
import Halvery.Ui

// Says why a tab of the Explore section has nothing to list: a large symbol, a
// label and a description, centred in the space it is given.
//
//     ExploreEmptyState {
//         symbol: "doc.on.doc"
//         label: qsTr("No duplicates found yet")
//         description: qsTr("…")
//     }
Item {
    id: empty

    property string symbol
    property string label
    property string description
    // The description's lines: centred, or leading where a tab wants them so.
    property int descriptionAlignment: Text.AlignHCenter
    property real minimumHeight: 0

    implicitWidth: column.implicitWidth
    implicitHeight: Math.max(minimumHeight, column.implicitHeight + 40)
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ". " + description

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 460)
        spacing: 8
        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            symbol: empty.symbol
            size: 40
            color: Theme.secondary
        }
        UiText {
            objectName: "emptyLabel"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: empty.label
            font.pixelSize: Theme.title3.pixelSize
            font.bold: true
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        UiText {
            objectName: "emptyDescription"
            Layout.fillWidth: true
            horizontalAlignment: empty.descriptionAlignment
            text: empty.description
            font: Theme.callout
            color: Theme.secondary
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
    }
}
