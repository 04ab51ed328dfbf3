import QtQuick
import QtQuick.Layouts
import Halvery
import Halvery.Ui
import Halvery.Overview

// The space the system counts as free but still holds in purgeable data, mostly
// local snapshots, with one button that asks the system to release it and, after
// that, the free space before and after. It shows itself only with 1 GiB or more
// to reclaim or a local snapshot (`shown`); its load runs either way when it is made.
//
//     PurgeableHeroCard { maintenance: …; scanner: …; homePath: … }
Item {
    id: card
    objectName: "purgeableCard"

    required property MaintenanceService maintenance
    required property DiskScanner scanner
    required property string homePath

    readonly property bool shown: reclaim.isShown
    readonly property int snapshotCount: reclaim.snapshotCount
    readonly property string explanation: snapshotCount > 0
        ? qsTr("%1 calls this space \"available\" but it's still occupied — mostly by %2 local %3.")
              .arg(Words.sentenceStart(Words.system)).arg(snapshotCount)
              .arg(snapshotCount === 1 ? Words.snapshotName : Words.snapshotName + "s")
        : qsTr("%1 calls this space \"available\" but it's still occupied by evictable system data.")
              .arg(Words.sentenceStart(Words.system))

    visible: shown
    implicitWidth: lift.implicitWidth
    implicitHeight: shown ? lift.implicitHeight : 0

    PurgeableReclaim {
        id: reclaim
        objectName: "purgeableReclaim"
        maintenance: card.maintenance
        scanner: card.scanner
        homePath: card.homePath
        Component.onCompleted: refresh()
    }

    HoverLift {
        id: lift
        anchors.fill: parent
        liftBy: 2

        GlassCard {
            cornerRadius: 14
            padding: 18
            tint: Colors.indigo

            ColumnLayout {
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 14
                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        implicitWidth: 44
                        implicitHeight: 44
                        radius: 22
                        color: Theme.withAlpha(Colors.indigo, 0.16)
                        SymbolIcon {
                            anchors.centerIn: parent
                            symbol: "externaldrive.fill.badge.timemachine"
                            size: Theme.title3.pixelSize + 4
                            color: Colors.indigo
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 3
                        UiText {
                            text: qsTr("Hidden, reclaimable space")
                            font: Theme.headline
                            Accessible.role: Accessible.Heading
                        }
                        UiText {
                            objectName: "purgeableExplanation"
                            Layout.fillWidth: true
                            text: Format.inlineText(card.explanation)
                            font: Theme.callout
                            color: Theme.secondary
                            wrapMode: Text.Wrap
                        }
                    }
                    ColumnLayout {
                        Layout.alignment: Qt.AlignTop | Qt.AlignRight
                        spacing: 2
                        UiText {
                            objectName: "purgeableAmount"
                            Layout.alignment: Qt.AlignRight
                            text: Format.bytes(reclaim.purgeableBytes)
                            font.pixelSize: 24
                            font.bold: true
                        }
                        UiText {
                            Layout.alignment: Qt.AlignRight
                            text: qsTr("purgeable")
                            font.pixelSize: Theme.caption2.pixelSize
                            font.capitalization: Font.AllUppercase
                            font.letterSpacing: 0.5
                            color: Theme.tertiary
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    UiText {
                        objectName: "purgeableReassurance"
                        Layout.fillWidth: true
                        visible: !reclaim.hasOutcome
                        text: qsTr("Your files and %1 are untouched — this only thins the local snapshot copies %2 keeps \"just in case\".")
                                  .arg(Words.backupDriveBackups).arg(Words.system)
                        font: Theme.caption
                        color: Theme.tertiary
                        wrapMode: Text.Wrap
                    }

                    // Before → after, and the gain or a note that more may follow.
                    RowLayout {
                        objectName: "purgeableOutcome"
                        Layout.fillWidth: true
                        visible: reclaim.hasOutcome
                        spacing: 6
                        readonly property bool gained: reclaim.afterFree > reclaim.beforeFree
                        UiText {
                            objectName: "purgeableBefore"
                            text: Format.bytes(reclaim.beforeFree)
                            font: Theme.callout
                            color: Theme.secondary
                        }
                        SymbolIcon {
                            symbol: "arrow.right"
                            size: Theme.caption2.pixelSize + 2
                            color: Theme.tertiary
                        }
                        UiText {
                            objectName: "purgeableAfter"
                            text: Format.bytes(reclaim.afterFree)
                            font.pixelSize: Theme.callout.pixelSize
                            font.weight: Font.DemiBold
                            color: Colors.emerald
                        }
                        UiText {
                            text: qsTr("free")
                            font: Theme.callout
                            color: Theme.secondary
                        }
                        Rectangle {
                            visible: parent.gained
                            implicitWidth: gain.implicitWidth + 12
                            implicitHeight: gain.implicitHeight + 4
                            radius: height / 2
                            color: Theme.withAlpha(Colors.emerald, 0.12)
                            UiText {
                                id: gain
                                objectName: "purgeableGain"
                                anchors.centerIn: parent
                                text: "+" + Format.bytes(reclaim.afterFree - reclaim.beforeFree)
                                font.pixelSize: Theme.caption.pixelSize
                                font.weight: Font.DemiBold
                                color: Colors.emerald
                            }
                        }
                        UiText {
                            objectName: "purgeableLater"
                            Layout.fillWidth: true
                            visible: !parent.gained
                            text: qsTr("%1 may release the rest in the background over a few minutes.")
                                      .arg(Words.sentenceStart(Words.system))
                            font: Theme.caption
                            color: Theme.tertiary
                            wrapMode: Text.Wrap
                        }
                        Item {
                            Layout.fillWidth: true
                            visible: parent.gained
                        }
                    }

                    OverviewActionButton {
                        objectName: "reclaimButton"
                        Layout.alignment: Qt.AlignVCenter
                        enabled: !reclaim.isBusy
                        busy: reclaim.isBusy
                        symbol: "sparkles"
                        text: reclaim.isBusy ? qsTr("Reclaiming") : qsTr("Reclaim now")
                        onClicked: reclaim.reclaim()
                    }
                }
            }
        }
    }
}
