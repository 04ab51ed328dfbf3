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

// The History tab: the log of everything Halvery did to the user's files, newest
// first, with three figures, one entry open at a time, reveal for moved items,
// restore from the Trash, and clearing the whole log after a confirmation. Its only
// state is the open entry and the last restore's message.
Item {
    id: view
    // Its relative times move on while it is shown.
    Component.onCompleted: RelativeClock.watch(view)
    objectName: "historyView"

    required property App services
    readonly property CleanupHistoryStore history: services.history

    // The one entry whose files show, and the last restore's message and entry.
    property string expandedEntryId: ""
    property string feedbackEntryId: ""
    property string feedbackMessage: ""

    // The width of the rows and of the header above them.
    readonly property real rowWidth: list.width - list.leftMargin - list.rightMargin

    function askToClear() {
        confirmClear.open()
    }

    function toggle(entryId) {
        expandedEntryId = expandedEntryId === entryId ? "" : entryId
    }

    function restoreMessage(restored, failed) {
        if (failed === 0)
            return restored === 1 ? qsTr("Restored 1 item from Trash.")
                                  : qsTr("Restored %1 items from Trash.").arg(restored)
        if (restored > 0)
            return qsTr("Restored %1, couldn't restore %2 (originals may now exist).").arg(restored).arg(failed)
        return qsTr("Couldn't restore — items may have been emptied from Trash or the original locations now exist.")
    }

    function restoreFromTrash(entryId) {
        const counts = history.restoreEntry(entryId)
        feedbackEntryId = entryId
        feedbackMessage = restoreMessage(counts.restored, counts.failed)
    }

    ListView {
        id: list
        objectName: "historyList"
        anchors.fill: parent
        leftMargin: 28
        rightMargin: 28
        bottomMargin: 28
        spacing: 10
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: view.history.entryModel
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // When the blocks above the rows grow or shrink (rows found, a message), a page
        // read from its top stays at its top.
        property bool atTop: true
        onContentYChanged: atTop = contentY - originY < 2
        onOriginYChanged: if (atTop) positionViewAtBeginning()

        header: ColumnLayout {
            width: view.rowWidth
            spacing: 20

            Item { implicitHeight: 8 }

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0
                RowLayout {
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        UiText {
                            objectName: "historyTitle"
                            text: qsTr("History")
                            font.pixelSize: 28
                            font.bold: true
                            Accessible.role: Accessible.Heading
                        }
                        UiText {
                            Layout.fillWidth: true
                            text: qsTr("A complete log of everything Halvery has done. Restore anything still in Trash with one click.")
                            font: Theme.subheadline
                            color: Theme.secondary
                            wrapMode: Text.Wrap
                        }
                    }
                    ToolButton {
                        id: actions
                        objectName: "historyActions"
                        visible: view.history.count > 0
                        implicitWidth: 30
                        flat: true
                        Accessible.name: qsTr("History actions")
                        contentItem: SymbolIcon {
                            symbol: "ellipsis.circle"
                            size: Theme.title3.pixelSize + 4
                            color: Theme.secondary
                        }
                        onClicked: actionsMenu.open()
                        Keys.onReturnPressed: actionsMenu.open()
                        FocusRing { shown: actions.visualFocus; radius: 15 }
                        Menu {
                            id: actionsMenu
                            y: actions.height
                            MenuItem {
                                objectName: "clearHistoryItem"
                                text: qsTr("Clear history")
                                Accessible.name: text
                                palette.windowText: Colors.rose
                                contentItem: Row {
                                    spacing: 8
                                    SymbolIcon { symbol: "trash"; size: 14; color: Colors.rose }
                                    Text { text: qsTr("Clear history"); color: Colors.rose; font: Theme.body; Accessible.ignored: true }
                                }
                                onTriggered: view.askToClear()
                            }
                        }
                    }
                }
            }

            OutcomeLine {
                objectName: "historySaveError"
                Layout.fillWidth: true
                visible: view.history.lastSaveError !== ""
                success: false
                message: view.history.lastSaveError
            }

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0.06
                HoverLift {
                    liftBy: 1
                    Card {
                        RowLayout {
                            spacing: 24
                            Figure {
                                objectName: "figureReclaimed"
                                Layout.fillWidth: true
                                value: Format.bytes(view.history.totalReclaimed)
                                label: qsTr("Total reclaimed")
                                color: Colors.emerald
                            }
                            FigureDivider {}
                            Figure {
                                objectName: "figureOperations"
                                Layout.fillWidth: true
                                value: String(view.history.count)
                                label: qsTr("Operations")
                                color: Colors.indigo
                            }
                            FigureDivider {}
                            Figure {
                                objectName: "figureRestorable"
                                Layout.fillWidth: true
                                value: String(view.history.restorableCount)
                                label: qsTr("Restorable")
                                color: ActivityStyle.orange
                            }
                        }
                    }
                }
            }

            EntranceModifier {
                objectName: "historyEmpty"
                Layout.fillWidth: true
                visible: view.history.count === 0
                delay: 0.14
                EmptyState {
                    symbol: "clock.arrow.circlepath"
                    title: qsTr("Nothing here yet")
                    description: qsTr("Every cleanup, trash, and external-move will be logged here so you can audit and undo.")
                    minimumHeight: 240
                }
            }

            Item { implicitHeight: 0 }
        }

        delegate: HistoryEntryRow {
            id: entry
            width: view.rowWidth
            expanded: view.expandedEntryId === entry.key
            feedback: view.feedbackEntryId === entry.key ? view.feedbackMessage : ""
            onToggled: view.toggle(entry.key)
            onRevealRequested: path => view.services.reveal(path)
            onRestoreRequested: view.restoreFromTrash(entry.key)
        }
    }

    ConfirmSheet {
        id: confirmClear
        objectName: "confirmClearHistory"
        title: qsTr("Clear the whole history?")
        message: view.history.count === 1
                 ? qsTr("The 1 logged action leaves the log for good. Items still in the Trash stay there but can no longer be restored from here, and moved folders leave the Moves tab too — their links and the copies on your drives stay as they are.")
                 : qsTr("All %1 logged actions leave the log for good. Items still in the Trash stay there but can no longer be restored from here, and moved folders leave the Moves tab too — their links and the copies on your drives stay as they are.").arg(view.history.count)
        confirmText: qsTr("Clear history")
        onAccepted: view.history.clear()
    }
}
