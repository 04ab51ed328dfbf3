import QtQuick
import Halvery.Ui
import Halvery.Overview

// How risky a recommendation is: a dot and "Safe", "Caution" or "Advanced" in the
// risk's colour, on a capsule of that colour at 10 %.
Rectangle {
    id: badge

    required property string risk

    readonly property color riskColour: OverviewFormat.riskColour(risk)
    readonly property string label: risk === "safe" ? qsTr("Safe") : risk === "caution" ? qsTr("Caution") : qsTr("Advanced")

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Theme.withAlpha(riskColour, 0.10)
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: badge.riskColour
        }
        Text {
            objectName: "riskLabel"
            text: badge.label
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption.pixelSize
            font.weight: Font.DemiBold
            color: badge.riskColour
            Accessible.ignored: true
        }
    }
}
