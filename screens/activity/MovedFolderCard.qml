pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui
import Halvery.Activity

// One moved folder of the Moves tab: its state, where it was and where it is, its
// size and when it moved; reveal on either end; "Bring back" for an intact move
// (with a spinner while it runs) or "Dismiss" for one with nothing left to bring
// back; and the tab's one outcome line when it belongs to this folder.
Item {
    id: card

    required property int index
    required property string key
    required property string originalPath
    required property string externalPath
    required property real bytes
    required property date movedAt
    required property string status
    // This record's bring-back: running, and its outcome.
    required property bool working
    required property bool hasResult
    required property string resultMessage
    required property bool resultSuccess
    // A success whose message warns (a copy left on the drive, a program still at work
    // in it): read in the warning colour, never the error's.
    required property bool resultWarning

    signal showOriginal()
    signal showOnDrive()
    signal bringBackRequested()
    signal dismissRequested()
    // The user has read the warning shown under the folder.
    signal dismissWarningRequested()

    readonly property var look: ({
        active: { color: Colors.emerald, badge: qsTr("Active"), onDrive: true, symbol: "link.circle.fill" },
        externalMissing: { symbol: "externaldrive.trianglebadge.exclamationmark", color: ActivityStyle.orange,
                           badge: qsTr("Drive unplugged"), onDrive: false },
        symlinkMissing: { color: ActivityStyle.orange, badge: qsTr("Symlink gone"), onDrive: true, symbol: "link.badge.plus" },
        broken: { color: Colors.rose, badge: qsTr("Broken"), onDrive: false, symbol: "xmark.octagon.fill" },
        broughtBack: { color: Colors.emerald, badge: qsTr("Brought back"), onDrive: false, symbol: "checkmark.circle.fill" }
    })[status] ?? { symbol: "xmark.octagon.fill", color: Colors.rose, badge: status, onDrive: false }
    // Nothing is left to bring back: the record can only be dismissed.
    readonly property bool finished: status === "broken" || status === "broughtBack"
    readonly property string name: originalPath.substring(originalPath.lastIndexOf("/") + 1)

    objectName: "movedFolder:" + name
    implicitHeight: entrance.implicitHeight

    EntranceModifier {
        id: entrance
        width: card.width
        delay: Math.min(card.index, 6) * 0.03

        ListCard {
            radius: 12
            padding: 14

            ColumnLayout {
                spacing: 10
                Accessible.role: Accessible.ListItem
                Accessible.name: Format.inlineText(card.name) + ", " + card.look.badge

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    SymbolIcon {
                        Layout.preferredWidth: 32
                        Layout.alignment: Qt.AlignTop
                        symbol: card.look.symbol
                        size: Theme.title2.pixelSize + 6
                        color: card.look.color
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 4
                        UiText {
                            objectName: "movedName"
                            Layout.fillWidth: true
                            text: Format.inlineText(card.name)
                            font.pixelSize: Theme.callout.pixelSize
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        PathLine {
                            objectName: "originalLine"
                            Layout.fillWidth: true
                            label: qsTr("Original")
                            path: card.originalPath
                        }
                        PathLine {
                            objectName: "externalLine"
                            Layout.fillWidth: true
                            label: qsTr("Now on")
                            path: card.externalPath
                        }
                    }
                    ColumnLayout {
                        Layout.alignment: Qt.AlignTop
                        spacing: 4
                        UiText {
                            Layout.alignment: Qt.AlignRight
                            text: Format.bytes(card.bytes)
                            font.pixelSize: Theme.callout.pixelSize
                            font.weight: Font.DemiBold
                        }
                        UiText {
                            Layout.alignment: Qt.AlignRight
                            text: Format.relativeDateAt(card.movedAt, RelativeClock.now, Format.Abbreviated)
                            font: Theme.caption2
                            color: Theme.tertiary
                        }
                        Rectangle {
                            Layout.alignment: Qt.AlignRight
                            implicitWidth: badgeText.implicitWidth + 12
                            implicitHeight: badgeText.implicitHeight + 4
                            radius: height / 2
                            color: Theme.withAlpha(card.look.color, 0.15)
                            UiText {
                                id: badgeText
                                objectName: "movedBadge"
                                anchors.centerIn: parent
                                text: card.look.badge
                                font.pixelSize: Theme.caption2.pixelSize
                                font.weight: Font.DemiBold
                                color: card.look.color
                            }
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    SymbolButton {
                        objectName: "showOriginal"
                        flat: true
                        symbol: "arrow.up.right.square"
                        text: qsTr("Show original")
                        onClicked: card.showOriginal()
                    }
                    SymbolButton {
                        objectName: "showOnDrive"
                        flat: true
                        symbol: "externaldrive.fill"
                        text: qsTr("Show on drive")
                        enabled: card.look.onDrive
                        onClicked: card.showOnDrive()
                    }
                    Item { Layout.fillWidth: true }
                    // A warning stays until read: a folder with nothing left to bring
                    // back goes with it through "Dismiss".
                    SymbolButton {
                        objectName: "dismissWarning"
                        visible: card.hasResult && card.resultWarning && !card.finished && !card.working
                        symbol: "xmark.circle"
                        text: qsTr("Dismiss note")
                        onClicked: card.dismissWarningRequested()
                    }
                    SymbolButton {
                        objectName: "dismissMove"
                        visible: card.finished
                        symbol: "xmark.circle"
                        text: qsTr("Dismiss")
                        onClicked: card.dismissRequested()
                    }
                    SymbolButton {
                        objectName: "bringBack"
                        visible: !card.finished
                        prominent: true
                        busy: card.working
                        symbol: "arrow.uturn.backward"
                        text: card.working ? qsTr("Bringing back…") : qsTr("Bring back to %1").arg(Words.machine)
                        enabled: card.status === "active" && !card.working
                        onClicked: card.bringBackRequested()
                    }
                }

                UiText {
                    objectName: "moveFeedback"
                    Layout.fillWidth: true
                    visible: card.hasResult
                    // It names paths on the disk and the drive.
                    textFormat: Text.PlainText
                    text: Format.inlineText(card.resultMessage)
                    font: Theme.caption
                    color: !card.resultSuccess ? Colors.rose
                         : card.resultWarning ? ActivityStyle.warningText : Colors.emerald
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
