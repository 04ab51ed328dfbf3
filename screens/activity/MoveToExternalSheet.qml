pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Halvery
import Halvery.Ui
import Halvery.Activity

// Moves one file or folder to an external drive and leaves a symlink in its place.
// The user picks a drive, starts the move, follows its phases, and at the end reads
// where the item lives now and what became of the original. The move itself belongs
// to the application (App.moveRun), so it finishes whatever happens to the screen;
// opened for an item that is being moved, the sheet shows that move. It cannot be
// closed while the move runs.
//
//     MoveToExternalSheet {
//         itemPath: "/home/al/Movies/Old"   // required: the file or folder to move
//         itemBytes: 21474836480            // required: its allocated size
//         services: App                     // required: the shared services
//         onFinished: moved => …            // when it closes; true after a move
//     }
//     …  sheet.open()
Sheet {
    id: sheet
    objectName: "moveSheet"

    required property string itemPath
    required property real itemBytes
    required property App services
    signal finished(bool moved)

    // The move shown: taken when the sheet opens.
    property MoveRun run: null
    // The chosen drive (an ExternalDrive, kept even when it is unplugged) and its key.
    property var selectedDrive: null
    property string selectedKey: ""
    readonly property bool working: run !== null && run.isWorking
    readonly property bool moved: run !== null && run.moved
    readonly property string itemName: itemPath.substring(itemPath.lastIndexOf("/") + 1)

    title: qsTr("Move to external drive")
    implicitWidth: 520
    dismissable: !working

    function take() {
        run = services.moveRun(itemPath, itemBytes, sheet)
        selectedDrive = null
        selectedKey = ""
        if (!run.isWorking && !run.moved)
            run.lookForPrograms()
    }
    function choose(key, drive) {
        selectedKey = key
        selectedDrive = drive
    }
    function startMove() {
        if (selectedDrive !== null && run !== null)
            run.start(selectedDrive)
    }

    Connections {
        target: sheet
        function onAboutToShow() { sheet.take() }
        function onOpened() {
            if (sheet.moved)
                doneButton.forceActiveFocus(Qt.TabFocusReason)
            else if (driveList.count > 0)
                driveList.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
            else
                cancelButton.forceActiveFocus(Qt.TabFocusReason)
        }
        function onClosed() { sheet.finished(sheet.moved) }
    }

    ColumnLayout {
        width: sheet.availableWidth
        spacing: 0

        // Header: what is being moved.
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Item {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 30
                implicitHeight: 30
                SymbolIcon {
                    id: headerGlyph
                    anchors.fill: parent
                    symbol: "externaldrive.badge.plus"
                    size: 28
                    visible: false
                }
                LinearGradient {
                    anchors.fill: headerGlyph
                    source: headerGlyph
                    start: Qt.point(0, 0)
                    end: Qt.point(width, height)
                    gradient: Gradient {
                        GradientStop { position: 0; color: Colors.indigo }
                        GradientStop { position: 1; color: Colors.violet }
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                UiText {
                    objectName: "moveSheetTitle"
                    text: sheet.title
                    font.pixelSize: Theme.title2.pixelSize
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                }
                UiText {
                    objectName: "moveItemName"
                    Layout.fillWidth: true
                    text: Format.inlineText(sheet.itemName)
                    font: Theme.callout
                    color: Theme.secondary
                    elide: Text.ElideMiddle
                }
                UiText {
                    objectName: "moveItemLine"
                    Layout.fillWidth: true
                    text: qsTr("%1 · %2").arg(Format.bytes(sheet.itemBytes)).arg(Format.displayPath(sheet.itemPath))
                    font: Theme.caption
                    color: Theme.tertiary
                    elide: Text.ElideMiddle
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            implicitHeight: 1
            color: Theme.separator
        }

        // Choosing, working, failed: the drives, the status and the buttons.
        ColumnLayout {
            objectName: "movePicker"
            Layout.fillWidth: true
            visible: !sheet.moved
            spacing: 10

            EmptyState {
                objectName: "noDrives"
                Layout.fillWidth: true
                visible: sheet.services.drives.driveModel.count === 0
                symbol: "externaldrive.trianglebadge.exclamationmark"
                title: qsTr("No external drives detected")
                description: qsTr("Connect an %1 external drive and try again. ExFAT drives aren't supported because symlinks misbehave on them.").arg(Words.usableDriveFormatted)
                minimumHeight: 140
            }
            ColumnLayout {
                Layout.fillWidth: true
                visible: sheet.services.drives.driveModel.count > 0
                spacing: 8
                Repeater {
                    id: driveList
                    model: sheet.services.drives.driveModel
                    delegate: DriveCard {
                        required property var value
                        Layout.fillWidth: true
                        itemBytes: sheet.itemBytes
                        selected: sheet.selectedKey === key
                        onChosen: sheet.choose(key, value)
                    }
                }
            }

            UiText {
                objectName: "moveProgramsInUse"
                Layout.fillWidth: true
                visible: text !== "" && !sheet.working
                text: sheet.run ? Format.inlineText(sheet.run.programsInUseNote) : ""
                font: Theme.caption
                color: ActivityStyle.warningText
                wrapMode: Text.Wrap
            }

            RowLayout {
                objectName: "moveStatus"
                Layout.fillWidth: true
                visible: sheet.run !== null && sheet.run.phase !== ""
                spacing: 10
                Item { Layout.fillWidth: true }
                BusyIndicator {
                    implicitWidth: 22
                    implicitHeight: 22
                    visible: sheet.working
                    running: sheet.working
                    palette.dark: Colors.indigo
                }
                SymbolIcon {
                    visible: sheet.run !== null && sheet.run.phase === "failed"
                    symbol: "exclamationmark.triangle.fill"
                    size: 14
                    color: Colors.rose
                }
                UiText {
                    objectName: "moveStatusText"
                    Layout.maximumWidth: sheet.availableWidth - 64
                    text: sheet.run ? Format.inlineText(sheet.run.statusText) : ""
                    font: Theme.callout
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
                Item { Layout.fillWidth: true }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                SymbolButton {
                    id: cancelButton
                    objectName: "moveCancel"
                    text: qsTr("Cancel")
                    enabled: !sheet.working
                    onClicked: sheet.reject()
                }
                Item { Layout.fillWidth: true }
                SymbolButton {
                    objectName: "moveStart"
                    prominent: true
                    busy: sheet.working
                    text: qsTr("Move and symlink")
                    enabled: sheet.selectedDrive !== null && !sheet.working
                    onClicked: sheet.startMove()
                }
            }
        }

        // Moved: where the item lives now and what became of the original.
        ColumnLayout {
            objectName: "moveResult"
            Layout.fillWidth: true
            visible: sheet.moved
            spacing: 12

            SymbolIcon {
                Layout.alignment: Qt.AlignHCenter
                symbol: "checkmark.circle.fill"
                size: 40
                color: Colors.emerald
            }
            UiText {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Moved successfully")
                font.pixelSize: Theme.title3.pixelSize
                font.weight: Font.DemiBold
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 4
                UiText {
                    objectName: "moveFrom"
                    Layout.fillWidth: true
                    text: sheet.run ? Format.displayPath(sheet.run.symlinkPath) : ""
                    font.pixelSize: Theme.caption.pixelSize
                    font.family: ActivityStyle.monospace
                    color: Theme.secondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                }
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    symbol: "arrow.down"
                    size: Theme.caption.pixelSize + 2
                    color: Theme.tertiary
                }
                UiText {
                    objectName: "moveTo"
                    Layout.fillWidth: true
                    text: sheet.run ? Format.displayPath(sheet.run.movedTo) : ""
                    font.pixelSize: Theme.caption.pixelSize
                    font.family: ActivityStyle.monospace
                    color: Theme.secondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                }
            }
            UiText {
                objectName: "moveExplanation"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                text: sheet.run ? Format.inlineText(sheet.run.explanation) : ""
                font: Theme.caption
                // An original kept for what it may hold is a warning, to be read.
                color: sheet.run && sheet.run.originalKept ? ActivityStyle.warningText : Theme.secondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            UiText {
                objectName: "moveProgramsNote"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                visible: text !== ""
                text: sheet.run ? Format.inlineText(sheet.run.programsNote) : ""
                font: Theme.caption
                color: ActivityStyle.warningText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            UiText {
                objectName: "moveMetadataNote"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                visible: text !== ""
                text: sheet.run ? Format.inlineText(sheet.run.metadataNote) : ""
                font: Theme.caption
                color: ActivityStyle.warningText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            SymbolButton {
                id: doneButton
                objectName: "moveDone"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                prominent: true
                text: qsTr("Done")
                onClicked: sheet.accept()
            }
        }
    }
}
