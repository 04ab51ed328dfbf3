pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery
import Halvery.Ui
import Halvery.Overview

// The Profiles section: cleaning by persona. The grid shows the six personas;
// opening one measures its catalogued folders, lists them with their sizes and
// ticks them all once measured; Clean empties the ticked folders into the Trash
// (or deletes their contents, after a confirmation naming them, when the
// delete-immediately setting is on).
//
// The screen owns one cleanup service for its life (measurements of every persona
// opened here add up in the reclaimable total); a clean or a measurement still
// running when the screen goes runs to its end.
Item {
    id: root
    objectName: "profilesView"

    readonly property CleanupService cleanup: App.newCleanupService(root)
    // The open persona's raw value; "" shows the grid.
    property string selectedProfile: ""
    // A clean of this screen is running.
    property bool working: false
    // Bytes freed by the last clean on this screen.
    property real lastFreed: 0
    // What the last clean could not remove ("" when it removed everything): the count
    // beside the reclaimed line, or that nothing was cleared.
    property string lastFailure: ""
    // A clean that waits for the user to confirm deleting outright.
    property var pendingIds: []
    property var pendingNames: []
    property real pendingBytes: 0

    readonly property string displayName: personas.displayNameOf(selectedProfile)

    ProfileCardModel { id: personas }
    ProfileTargetModel {
        id: rows
        objectName: "profileRows"
        service: root.cleanup
        profile: root.selectedProfile
    }
    Connections {
        target: root.cleanup
        // The last measurement to end ticks its persona's rows.
        function onRefreshFinished(targetIds) { rows.selectedIds = targetIds }
        function onCleanFinished(freedBytes, itemsLeft) {
            root.lastFreed = freedBytes
            root.lastFailure = root.cleanup.leftBehindText(freedBytes, itemsLeft)
            root.working = false
        }
    }

    function openProfile(profile: string) {
        selectedProfile = profile
        cleanup.startRefresh(rows.targetIdsOf(profile))
    }
    function back() {
        selectedProfile = ""
        rows.selectedIds = []
    }
    function toggle(id: string) { rows.toggle(id) }
    // Clean works on the ticked rows as they are when it is pressed.
    function clean() {
        if (working || rows.selectionBytes <= 0)
            return
        const ids = rows.selectedTargetIds
        if (App.settings.deleteImmediately) {
            pendingIds = ids
            pendingNames = rows.filledSelectedNames
            pendingBytes = rows.selectionBytes
            confirmDelete.open()
            return
        }
        runClean(ids, false)
    }
    function runClean(ids, deleteImmediately) {
        working = true
        cleanup.startClean(ids, selectedProfile !== "" ? displayName : "Custom", deleteImmediately)
    }

    AnimatedBackground { anchors.fill: parent }

    ScreenScroller {
        id: scroller
        objectName: "profilesScroller"
        anchors.fill: parent
        padding: 28

        ColumnLayout {
            spacing: 24

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0
                ColumnLayout {
                    spacing: 6
                    UiText {
                        objectName: "profilesTitle"
                        Layout.fillWidth: true
                        text: qsTr("Profiles")
                        font.pixelSize: 28
                        font.bold: true
                        Accessible.role: Accessible.Heading
                    }
                    UiText {
                        objectName: "profilesSubtitle"
                        Layout.fillWidth: true
                        textFormat: Text.StyledText
                        text: qsTr("Pick the persona that matches your %1. Halvery tunes the cleanup list for what <i>you</i> actually use.").arg(Words.machine)
                        font: Theme.subheadline
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                        Accessible.name: qsTr("Pick the persona that matches your %1. Halvery tunes the cleanup list for what you actually use.").arg(Words.machine)
                    }
                }
            }

            // The persona grid: as many columns of 220 to 320 points as fit, centred.
            Item {
                id: grid
                objectName: "personaGrid"
                visible: root.selectedProfile === ""
                Layout.fillWidth: true
                implicitHeight: cards.implicitHeight

                readonly property int columns: Math.max(1, Math.floor((width + 14) / (220 + 14)))
                readonly property real cardWidth: Math.min(320, (width - (columns - 1) * 14) / columns)

                // The arrows move between the cards, which follow one another in the
                // focus chain: `step` cards on from `card` at position `from`.
                function moveFocus(card: Item, from: int, step: int) {
                    if (from + step < 0 || from + step >= personaCards.count)
                        return
                    let next = card
                    for (let i = 0; i < Math.abs(step) && next; ++i)
                        next = next.nextItemInFocusChain(step > 0)
                    if (next)
                        next.forceActiveFocus(Qt.TabFocusReason)
                }

                Grid {
                    id: cards
                    anchors.horizontalCenter: parent.horizontalCenter
                    columns: grid.columns
                    rowSpacing: 14
                    columnSpacing: 14

                    Repeater {
                        id: personaCards
                        model: personas
                        delegate: EntranceModifier {
                            id: entry
                            required property int index
                            required property string profile
                            required property string displayName
                            required property string symbol
                            required property color tint
                            required property string blurb
                            required property int cleanerCount

                            width: grid.cardWidth
                            delay: 0.04 * index

                            HoverLift {
                                liftBy: 3
                                ProfileCard {
                                    id: personaCard
                                    objectName: "personaCard:" + entry.profile
                                    displayName: entry.displayName
                                    symbol: entry.symbol
                                    tint: entry.tint
                                    blurb: entry.blurb
                                    cleanerCount: entry.cleanerCount
                                    onClicked: root.openProfile(entry.profile)
                                    Keys.onLeftPressed: grid.moveFocus(personaCard, entry.index, -1)
                                    Keys.onRightPressed: grid.moveFocus(personaCard, entry.index, 1)
                                    Keys.onUpPressed: grid.moveFocus(personaCard, entry.index, -grid.columns)
                                    Keys.onDownPressed: grid.moveFocus(personaCard, entry.index, grid.columns)
                                }
                            }
                        }
                    }
                }
            }

            // The page of the open persona, made anew each time one is opened.
            Repeater {
                model: root.selectedProfile !== "" ? 1 : 0
                delegate: ColumnLayout {
                    objectName: "personaPage"
                    Layout.fillWidth: true
                    spacing: 16

                    RowLayout {
                        Layout.fillWidth: true
                        Button {
                            id: backButton
                            objectName: "backButton"
                            flat: true
                            text: qsTr("Profiles")
                            icon.width: 0
                            Accessible.name: qsTr("Back to Profiles")
                            onClicked: root.back()
                            Keys.onReturnPressed: root.back()
                            Keys.onEnterPressed: root.back()
                            contentItem: Row {
                                spacing: 2
                                SymbolIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    symbol: "chevron.left"
                                    size: 16
                                    color: Colors.indigo
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: backButton.text
                                    font: Theme.body
                                    color: Colors.indigo
                                    Accessible.ignored: true
                                }
                            }
                            FocusRing { shown: backButton.visualFocus }
                        }
                        Item { Layout.fillWidth: true }
                        UiText {
                            objectName: "pageTitle"
                            text: root.displayName
                            font: Theme.headline
                        }
                    }

                    EntranceModifier {
                        Layout.fillWidth: true
                        delay: 0.06
                        HoverLift {
                            liftBy: 1
                            Card {
                                objectName: "summaryCard"
                                RowLayout {
                                    spacing: 14
                                    PersonaBadge {
                                        diameter: 48
                                        symbol: personas.symbolOf(root.selectedProfile)
                                        tint: personas.tintOf(root.selectedProfile)
                                    }
                                    ColumnLayout {
                                        spacing: 2
                                        UiText {
                                            objectName: "summaryTitle"
                                            text: qsTr("%1 cleanups").arg(root.displayName)
                                            font: Theme.headline
                                        }
                                        RowLayout {
                                            spacing: 4
                                            UiText {
                                                text: qsTr("Reclaimable now:")
                                                font: Theme.callout
                                                color: Theme.secondary
                                            }
                                            UiText {
                                                objectName: "reclaimableTotal"
                                                text: Format.bytes(rows.reclaimableBytes)
                                                font: Theme.callout
                                                color: Colors.emerald
                                            }
                                        }
                                    }
                                    Item { Layout.fillWidth: true }
                                    WorkSpinner {
                                        objectName: "measuringIndicator"
                                        visible: root.cleanup.isMeasuring
                                        size: 18
                                        Accessible.name: qsTr("Measuring")
                                    }
                                }
                            }
                        }
                    }

                    ColumnLayout {
                        id: targetList
                        objectName: "targetList"
                        Layout.fillWidth: true
                        spacing: 10

                        Repeater {
                            id: targetRows
                            model: rows
                            delegate: EntranceModifier {
                                id: targetEntry
                                required property int index
                                required property string key
                                required property string name
                                required property string description
                                required property string icon
                                required property string safetyText
                                required property color safetyColor
                                required property bool present
                                required property real bytes
                                required property int childCount
                                required property bool ticked
                                required property bool checkable

                                Layout.fillWidth: true
                                delay: 0.04 * index

                                ProfileTargetRow {
                                    id: targetRow
                                    objectName: "targetRow:" + targetEntry.key
                                    key: targetEntry.key
                                    name: targetEntry.name
                                    description: targetEntry.description
                                    icon: targetEntry.icon
                                    safetyText: targetEntry.safetyText
                                    safetyColor: targetEntry.safetyColor
                                    present: targetEntry.present
                                    bytes: targetEntry.bytes
                                    childCount: targetEntry.childCount
                                    ticked: targetEntry.ticked
                                    checkable: targetEntry.checkable
                                    onToggled: root.toggle(targetEntry.key)
                                }
                            }
                        }
                    }

                    RowLayout {
                        objectName: "cleanBar"
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        spacing: 8

                        RowLayout {
                            objectName: "reclaimedLine"
                            visible: root.lastFreed >= 1
                            spacing: 6
                            Accessible.role: Accessible.StaticText
                            Accessible.name: reclaimedText.text
                            SymbolIcon {
                                symbol: "checkmark.circle.fill"
                                size: Theme.callout.pixelSize + 2
                                color: Colors.emerald
                            }
                            UiText {
                                id: reclaimedText
                                objectName: "reclaimedText"
                                text: qsTr("Reclaimed %1").arg(Format.bytes(root.lastFreed))
                                font.pixelSize: Theme.callout.pixelSize
                                font.weight: Font.DemiBold
                                color: Colors.emerald
                                Accessible.ignored: true
                            }
                        }
                        OutcomeLine {
                            objectName: "cleanFailure"
                            Layout.fillWidth: true
                            visible: root.lastFailure !== ""
                            success: false
                            message: root.lastFailure
                        }
                        Item {
                            Layout.fillWidth: true
                            visible: root.lastFailure === ""
                        }
                        ProminentActionButton {
                            id: cleanButton
                            objectName: "cleanButton"
                            enabled: !root.working && rows.selectionBytes > 0
                            leftPadding: 16
                            rightPadding: 16
                            topPadding: 9
                            bottomPadding: 9
                            busy: root.working
                            symbol: "trash"
                            text: root.working ? qsTr("Cleaning…") : qsTr("Clean %1").arg(Format.bytes(rows.selectionBytes))
                            onClicked: root.clean()
                        }
                    }
                }
            }
        }
    }

    ConfirmSheet {
        id: confirmDelete
        objectName: "confirmDelete"
        title: root.pendingNames.length === 1
               ? qsTr("Delete the contents of “%1” now?").arg(root.pendingNames[0])
               : qsTr("Delete the contents of %1 folders now?").arg(root.pendingNames.length)
        message: qsTr("%1 will be deleted immediately, not moved to the Trash: %2. This cannot be undone.")
                 .arg(Format.bytes(root.pendingBytes)).arg(root.pendingNames.join(", "))
        confirmText: qsTr("Delete")
        // Deletes only while the setting still says so; otherwise to the Trash.
        onAccepted: root.runClean(root.pendingIds, App.settings.deleteImmediately)
    }
}
