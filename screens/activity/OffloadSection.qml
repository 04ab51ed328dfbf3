pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Halvery
import Halvery.Ui
import Halvery.Activity

// "Worth offloading": on request, the big folders nothing has touched for months,
// each with "Move…", which asks the tab to open the move sheet for it.
ColumnLayout {
    id: section

    required property OffloadScanner offload
    signal scanRequested()
    signal moveRequested(string path, real bytes)

    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            UiText {
                text: qsTr("Worth offloading")
                font.pixelSize: Theme.title3.pixelSize
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
            UiText {
                Layout.fillWidth: true
                text: qsTr("Big folders nothing has touched in 6+ months — move them to an external drive; a symlink keeps every path working.")
                font: Theme.caption
                color: Theme.secondary
                wrapMode: Text.Wrap
            }
        }
        SymbolButton {
            objectName: "offloadScan"
            busy: section.offload.isScanning
            enabled: !section.offload.isScanning
            symbol: "binoculars"
            text: section.offload.isScanning ? qsTr("Scanning…")
                : section.offload.hasScanned ? qsTr("Re-scan") : qsTr("Find candidates")
            onClicked: section.scanRequested()
        }
    }

    // Nothing found.
    Rectangle {
        objectName: "offloadNothing"
        Layout.fillWidth: true
        visible: section.offload.hasScanned && section.offload.candidateModel.count === 0
        implicitHeight: nothing.implicitHeight + 28
        radius: 12
        color: Theme.material
        RowLayout {
            id: nothing
            anchors.fill: parent
            anchors.margins: 14
            spacing: 8
            SymbolIcon { symbol: "checkmark.seal.fill"; size: 16; color: Colors.emerald }
            UiText {
                Layout.fillWidth: true
                text: qsTr("Nothing stale and large found — your big folders are all in active use.")
                font: Theme.callout
                color: Theme.secondary
                wrapMode: Text.Wrap
            }
        }
    }

    ColumnLayout {
        objectName: "offloadList"
        Layout.fillWidth: true
        visible: section.offload.hasScanned
        spacing: 8
        Repeater {
            model: section.offload.candidateModel
            delegate: OffloadCandidateRow {
                Layout.fillWidth: true
                onMoveRequested: section.moveRequested(key, bytes)
            }
        }
    }
}
