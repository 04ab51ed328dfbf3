pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery
import Halvery.Ui
import Halvery.Tools
import Halvery.Activity

// The Big Files tab: the big files the disk scan found, as a table with each file's
// type, place, size and last change. A row reveals its file, moves it to an external
// drive through the move sheet, or moves it to the Trash once the user has confirmed;
// a move to the Trash that fails says why under the row. The list itself is the disk
// scanner's: this screen never fills it, nor changes it after a move to a drive.
Item {
    id: view
    // Its relative times move on while it is shown.
    Component.onCompleted: RelativeClock.watch(view)
    objectName: "bigFilesView"

    readonly property var files: App.scanner.bigFilesModel
    // The file the open confirmation is about: { key, name, url, bytes }.
    property var pendingTrash: null
    // The file whose move sheet is open: { url, bytes }, or null.
    property var moveTarget: null
    readonly property var columns: ({ spacing: 12, size: 100, modified: 130, actions: 100 })

    function openMoveSheet(file) {
        moveTarget = file
        moveSheet.open()
    }

    function confirmTrash(file) {
        // A row on its way out (its file just trashed, the row still fading) asks nothing.
        if (files.indexOf(file.key) < 0)
            return
        pendingTrash = file
        confirmTrashSheet.open()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        EntranceModifier {
            Layout.fillWidth: true
            delay: 0
            ColumnLayout {
                spacing: 6
                UiText {
                    objectName: "bigFilesTitle"
                    Layout.topMargin: 28
                    Layout.leftMargin: 28
                    Layout.rightMargin: 28
                    text: qsTr("Big Files")
                    font.pixelSize: 28
                    font.bold: true
                    Accessible.role: Accessible.Heading
                }
                RowLayout {
                    Layout.leftMargin: 28
                    Layout.rightMargin: 28
                    Layout.bottomMargin: 28
                    spacing: 6
                    UiText {
                        text: qsTr("Files larger than 500 MB in your scanned locations")
                        font: Theme.subheadline
                        color: Theme.secondary
                    }
                    UiText {
                        visible: view.files.count > 0
                        text: "·"
                        font: Theme.subheadline
                        color: Theme.tertiary
                        Accessible.ignored: true
                    }
                    UiText {
                        objectName: "bigFilesCount"
                        visible: view.files.count > 0
                        text: qsTr("%1 found").arg(view.files.count)
                        font: Theme.subheadline
                        color: Colors.indigo
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ExploreEmptyState {
                objectName: "bigFilesEmpty"
                anchors.fill: parent
                visible: opacity > 0
                opacity: view.files.count === 0 ? 1 : 0
                Behavior on opacity { enabled: !Motion.reduceMotion; NumberAnimation { duration: 220 } }
                symbol: "doc.text.magnifyingglass"
                label: qsTr("No files found yet")
                description: qsTr("Run a scan from the Overview tab to populate this list.")
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                anchors.topMargin: 10
                spacing: 4
                visible: opacity > 0
                opacity: view.files.count > 0 ? 1 : 0
                Behavior on opacity { enabled: !Motion.reduceMotion; NumberAnimation { duration: 220 } }

                FileTableHeader {
                    Layout.fillWidth: true
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    columns: view.columns
                }

                ListView {
                    id: table
                    objectName: "bigFilesTable"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: view.files
                    currentIndex: -1
                    activeFocusOnTab: true
                    keyNavigationEnabled: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    Accessible.role: Accessible.List
                    Accessible.name: qsTr("Big Files")

                    // A row that leaves slides away; the rows below close up.
                    remove: Transition {
                        enabled: !Motion.reduceMotion
                        NumberAnimation { property: "opacity"; to: 0; duration: 250 }
                    }
                    displaced: Transition {
                        enabled: !Motion.reduceMotion
                        NumberAnimation { property: "y"; duration: 300; easing.type: Easing.OutBack; easing.overshoot: 0.8 }
                    }

                    delegate: BigFileRow {
                        required property int index
                        objectName: "bigFileRow:" + name
                        width: ListView.view.width
                        columns: view.columns
                        selected: ListView.isCurrentItem
                        onClicked: {
                            table.currentIndex = index
                            table.forceActiveFocus(Qt.MouseFocusReason)
                        }
                        onRevealClicked: App.reveal(url)
                        onMoveClicked: view.openMoveSheet({ url: url, bytes: bytes })
                        onTrashClicked: view.confirmTrash({ key: key, name: name, url: url, bytes: bytes })
                    }

                    // The table's own ring, while it holds the focus itself (not a row's button).
                    FocusRing { shown: table.Window.activeFocusItem === table; anchors.margins: 0; radius: 6 }
                }
            }
        }
    }

    MoveToExternalSheet {
        id: moveSheet
        itemPath: view.moveTarget ? view.moveTarget.url : ""
        itemBytes: view.moveTarget ? view.moveTarget.bytes : 0
        services: App
        onFinished: view.moveTarget = null
    }

    ConfirmSheet {
        id: confirmTrashSheet
        objectName: "confirmTrash"
        title: qsTr("Move to Trash?")
        message: view.pendingTrash
                 ? qsTr("%1 (%2)\n%3").arg(Format.inlineText(view.pendingTrash.name)).arg(Format.bytes(view.pendingTrash.bytes))
                   .arg(Format.inlineText(view.pendingTrash.url))
                 : ""
        confirmText: qsTr("Move to Trash")
        cancelText: qsTr("Cancel")
        // The Trash gives it back, so Return moves it there.
        confirmIsDefault: true
        onAccepted: {
            if (view.pendingTrash)
                App.scanner.trashItem(view.pendingTrash.key)
            view.pendingTrash = null
        }
        onRejected: view.pendingTrash = null
    }

    // The focus leaves a trashed row for the next row's Trash button.
    RowFocusKeeper {
        rows: table.contentItem
        model: view.files
        onFallBack: reason => table.forceActiveFocus(reason)
    }
}
