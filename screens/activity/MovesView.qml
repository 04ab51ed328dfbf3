// The list's header is built by the list, outside this file's own scope, so this file
// cannot bind its components to that scope (Qt 6.4 refuses such a header): reading the
// view's ids from the header and the rows is intended here.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery
import Halvery.Ui
import Halvery.Activity

// The Moves tab: every folder moved to an external drive, with its state, reveal on
// either end, bring back and dismiss, three figures, and the "Worth offloading"
// section that finds stale big folders and opens the move sheet for one. It makes
// its own moved-folder list and offload scanner, which go with it.
Item {
    id: view
    objectName: "movesView"

    required property App services
    readonly property SymlinkInventory inventory: services.newSymlinkInventory(view)
    readonly property OffloadScanner offload: services.newOffloadScanner(view)
    // The candidate the move sheet is open for: { path, bytes }, or null.
    property var movingCandidate: null

    readonly property MovesController controller: MovesController {
        objectName: "movesController"
        inventory: view.inventory
        offload: view.offload
        settingsSaver: view.services.settingsSaver
    }
    // The width of the cards and of the blocks above them.
    readonly property real rowWidth: list.width - list.leftMargin - list.rightMargin

    // Shown: the list as the history has it now.
    Component.onCompleted: {
        controller.refresh()
        // Its relative times move on while it is shown.
        RelativeClock.watch(view)
    }

    ListView {
        id: list
        objectName: "movedFolderList"
        anchors.fill: parent
        leftMargin: 28
        rightMargin: 28
        bottomMargin: 28
        spacing: 10
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: view.inventory.recordModel
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // When the blocks above the rows grow or shrink (rows found, a message), a page
        // read from its top stays at its top.
        property bool atTop: true
        onContentYChanged: atTop = contentY - originY < 2
        onOriginYChanged: if (atTop) positionViewAtBeginning()

        header: ColumnLayout {
            width: view.rowWidth
            spacing: 18

            Item { implicitHeight: 10 }

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0
                RowLayout {
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 6
                        UiText {
                            objectName: "movesTitle"
                            text: qsTr("Moves")
                            font.pixelSize: 28
                            font.bold: true
                            Accessible.role: Accessible.Heading
                        }
                        UiText {
                            Layout.fillWidth: true
                            text: qsTr("Every folder Halvery has moved to an external drive — bring any of them back with one click.")
                            font: Theme.subheadline
                            color: Theme.secondary
                            wrapMode: Text.Wrap
                        }
                    }
                    SymbolButton {
                        objectName: "refreshMoves"
                        Layout.alignment: Qt.AlignTop
                        symbol: "arrow.clockwise"
                        text: qsTr("Refresh")
                        enabled: !view.inventory.isRefreshing
                        onClicked: view.controller.refresh()
                    }
                }
            }

            // What start-up repair left alone or kept, told in the session that found it.
            OutcomeLine {
                objectName: "movesRepairNotice"
                Layout.fillWidth: true
                visible: message !== ""
                success: false
                // It may say where an original is kept and not to empty the Trash yet: read it.
                textColor: ActivityStyle.warningText
                message: view.services.drives ? view.services.drives.repairNotice : ""
            }

            // A dismissal the disk refused: what was dismissed comes back at the next
            // start unless it is saved first.
            OutcomeLine {
                objectName: "movesDismissalNotSaved"
                Layout.fillWidth: true
                visible: message !== ""
                success: false
                textColor: ActivityStyle.warningText
                message: view.controller.dismissalNote
            }

            // Moves and bring-backs left unfinished, told for as long as they last.
            ColumnLayout {
                objectName: "unfinishedMoves"
                Layout.fillWidth: true
                visible: view.inventory.unfinishedModel.count > 0
                spacing: 8
                Repeater {
                    model: view.inventory.unfinishedModel
                    delegate: UnfinishedMoveNote {
                        id: note
                        Layout.fillWidth: true
                        onDismissRequested: view.controller.dismissUnfinished(note.key)
                    }
                }
            }

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0.05
                HoverLift {
                    liftBy: 1
                    ListCard {
                        radius: 14
                        padding: 16
                        RowLayout {
                            spacing: 18
                            Figure {
                                objectName: "figureSpaceFreed"
                                Layout.fillWidth: true
                                value: Format.bytes(view.controller.spaceFreed)
                                label: qsTr("Space freed by moves")
                                color: Colors.emerald
                            }
                            FigureDivider {}
                            Figure {
                                objectName: "figureActive"
                                Layout.fillWidth: true
                                value: String(view.controller.activeCount)
                                label: qsTr("Active symlinks")
                                color: Colors.indigo
                            }
                            FigureDivider {}
                            Figure {
                                objectName: "figureAttention"
                                Layout.fillWidth: true
                                value: String(view.controller.needsAttention)
                                label: qsTr("Needs attention")
                                color: view.controller.needsAttention > 0 ? ActivityStyle.orange : Theme.secondary
                            }
                        }
                    }
                }
            }

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0.08
                OffloadSection {
                    offload: view.offload
                    onScanRequested: view.controller.scan()
                    onMoveRequested: (path, bytes) => view.movingCandidate = { path: path, bytes: bytes }
                }
            }

            EntranceModifier {
                objectName: "movesEmpty"
                Layout.fillWidth: true
                visible: view.inventory.recordModel.count === 0 && !view.inventory.isRefreshing
                delay: 0.1
                EmptyState {
                    symbol: "externaldrive.badge.plus"
                    title: qsTr("No moves yet")
                    description: qsTr("From Big Files, click the external-drive icon next to any large file or folder. Halvery will copy it to your external drive and leave a symlink behind. Every move shows up here so you can reverse it any time.")
                    leadingDescription: true
                    minimumHeight: 220
                }
            }

            Item { implicitHeight: 0 }
        }

        delegate: MovedFolderCard {
            id: moved
            width: view.rowWidth
            onShowOriginal: view.services.reveal(moved.originalPath)
            onShowOnDrive: view.services.reveal(moved.externalPath)
            onBringBackRequested: view.controller.bringBack(moved.key)
            onDismissRequested: view.controller.dismiss(moved.key)
            onDismissWarningRequested: view.controller.dismissWarning(moved.key)
        }
    }

    // Called from the sheet's own signal: the sheet goes on the next turn, not under it.
    function sheetClosed() {
        closeSheet.start()
    }
    Timer {
        id: closeSheet
        interval: 0
        onTriggered: view.movingCandidate = null
    }

    // The move sheet, made for the chosen candidate and gone once it closes.
    Loader {
        id: sheetLoader
        objectName: "moveSheetLoader"
        active: view.movingCandidate !== null
        sourceComponent: MoveToExternalSheet {
            itemPath: view.movingCandidate ? view.movingCandidate.path : ""
            itemBytes: view.movingCandidate ? view.movingCandidate.bytes : 0
            services: view.services
            onFinished: {
                view.controller.afterMoveSheetClosed()
                // Not from inside the sheet's own signal: it goes with the candidate.
                view.sheetClosed()
            }
        }
        onLoaded: (item as MoveToExternalSheet).open()
    }
}
