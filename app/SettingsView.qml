pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery
import Halvery.Ui

// The Settings section: every setting on one page of cards, each control showing
// its setting and writing it the moment the user changes it (the store saves at
// once, so there is no Save step); the free-space guardrail's state with a button
// that runs it now; the folder remembered on each connected drive; and About.
// A picker whose stored value is none of its entries shows no entry and leaves the
// value alone until the user picks one.
Item {
    id: root
    // Its relative times move on while it is shown.
    Component.onCompleted: RelativeClock.watch(root)
    objectName: "settingsView"

    readonly property SettingsStore settings: App.settings
    readonly property SettingsSaver saver: App.settingsSaver
    readonly property StorageAutopilot autopilot: App.autopilot

    // The last run, when one is known (from this run or stored by an earlier one).
    readonly property bool hasLastRun: !isNaN(autopilot.lastRunAt.getTime())

    // Picker entries whose text is `format` with the value put in as it is shown (a
    // drive's name on one line), after `first` if given; the value stays as it is.
    function entriesOf(values, format, first) {
        let entries = first === undefined ? [] : [first]
        for (let i = 0; i < values.length; ++i)
            entries.push({ text: format.arg(Format.inlineText(String(values[i]))), value: values[i] })
        return entries
    }
    readonly property var guardrailEntries: entriesOf([10, 15, 20, 30, 50], qsTr("%1 GB free"))
    readonly property var interfaceEntries: [
        { text: qsTr("Easy — one-click cleaning"), value: "simple" },
        { text: qsTr("Full — every tool"), value: "advanced" }
    ]
    readonly property var thresholdEntries: entriesOf([75, 80, 85, 90, 95], qsTr("%1%"))
    // Two drives of one name give two entries of that name.
    readonly property var driveEntries: entriesOf(destinationRows.driveNames, "%1", { text: qsTr("Ask each time"), value: "" })
    readonly property var driveFreeEntries: entriesOf([5, 10, 20, 50, 100], qsTr("%1 GB"))
    readonly property var frequencyEntries: [
        { text: qsTr("Daily"), value: "daily" },
        { text: qsTr("Weekly"), value: "weekly" },
        { text: qsTr("Every two weeks"), value: "biweekly" },
        { text: qsTr("Monthly"), value: "monthly" }
    ]

    function runNow() {
        if (!autopilot.isRunning)
            autopilot.startRunNow()
    }

    // The connected drives with the folder remembered on each, looked at afresh
    // (off the main thread) while this screen is shown.
    DestinationRows {
        id: destinationRows
        drives: App.drives
        destinations: App.destinations
    }

    // A keyboard user's focus is kept in view.
    function reveal(item) {
        let inside = false
        for (let p = item; p && !inside; p = p.parent)
            inside = p === column
        if (!inside)
            return
        const top = item.mapToItem(column, 0, 0).y + column.y
        const bottom = top + item.height
        if (top < scroller.contentY)
            scroller.contentY = Math.max(0, top - 12)
        else if (bottom > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(scroller.contentHeight - scroller.height, bottom - scroller.height + 12)
    }
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() { root.reveal(root.Window.window.activeFocusItem) }
    }

    AnimatedBackground {
        anchors.fill: parent
    }

    Flickable {
        id: scroller
        objectName: "settingsScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 56
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: column
            x: 28
            y: 28
            width: scroller.width - 56
            spacing: 22

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0
                ColumnLayout {
                    spacing: 6
                    UiText {
                        objectName: "settingsTitle"
                        Layout.fillWidth: true
                        text: qsTr("Settings")
                        font.pixelSize: 28
                        font.bold: true
                        Accessible.role: Accessible.Heading
                    }
                    UiText {
                        objectName: "settingsSubtitle"
                        Layout.fillWidth: true
                        text: qsTr("Tune Halvery's behavior. All changes save instantly.")
                        font: Theme.subheadline
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                    }
                    // A change the disk refused: told until it is on disk.
                    OutcomeLine {
                        objectName: "settingsNotSaved"
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        visible: !root.saver.saved
                        success: false
                        textColor: Theme.primary
                        message: qsTr("Not saved yet: %1. Halvery saves your changes as soon as it can; until then they last only while it runs.")
                                     .arg(root.saver.reason)
                    }
                }
            }

            // 1. The free-space guardrail.
            EntranceModifier {
                Layout.fillWidth: true
                delay: 0.04
                SettingsCard {
                    objectName: "autopilotCard"
                    title: qsTr("Storage Autopilot")
                    icon: "autostartstop"
                    iconColor: Colors.indigo

                    SettingsToggle {
                        objectName: "autopilotToggle"
                        Layout.fillWidth: true
                        text: qsTr("Keep my disk above a free-space guardrail")
                        isOn: root.settings.autopilotEnabled
                        onFlipped: (on) => root.settings.autopilotEnabled = on
                    }
                    SettingsPickerRow {
                        objectName: "guardrailPicker"
                        Layout.fillWidth: true
                        visible: root.settings.autopilotEnabled
                        label: qsTr("Guardrail")
                        entries: root.guardrailEntries
                        current: root.settings.autopilotMinFreeGB
                        pickerWidth: 130
                        onPicked: (value) => root.settings.autopilotMinFreeGB = value
                    }
                    RowLayout {
                        objectName: "autopilotStatusRow"
                        Layout.fillWidth: true
                        visible: root.settings.autopilotEnabled
                        spacing: 8
                        Rectangle {
                            objectName: "autopilotDot"
                            Layout.alignment: Qt.AlignVCenter
                            implicitWidth: 7
                            implicitHeight: 7
                            radius: 3.5
                            color: root.autopilot.isRunning ? "orange" : Colors.emerald
                            Accessible.ignored: true
                        }
                        UiText {
                            objectName: "autopilotStatus"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            text: root.autopilot.statusLine
                            font: Theme.caption
                            color: Theme.secondary
                            wrapMode: Text.Wrap
                        }
                        Button {
                            id: runNowButton
                            objectName: "runNowButton"
                            Layout.alignment: Qt.AlignVCenter
                            enabled: !root.autopilot.isRunning
                            text: qsTr("Run Now")
                            font.pixelSize: Theme.callout.pixelSize
                            Accessible.name: text
                            onClicked: root.runNow()
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                            contentItem: UiText {
                                text: runNowButton.text
                                font: runNowButton.font
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                opacity: root.autopilot.isRunning ? 0 : 1
                                Accessible.ignored: true
                            }
                            // In place of the label while a run goes on.
                            BusyIndicator {
                                objectName: "runNowSpinner"
                                anchors.centerIn: parent
                                visible: root.autopilot.isRunning
                                running: visible
                                implicitWidth: 16
                                implicitHeight: 16
                                padding: 0
                                // The label's colour: inside the disabled button the style
                                // would draw it in the faint disabled text colour.
                                palette.text: Theme.primary
                                Accessible.name: qsTr("Running a guardrail cleanup")
                            }
                            FocusRing { shown: runNowButton.visualFocus }
                        }
                    }
                    UiText {
                        objectName: "lastRunLine"
                        Layout.fillWidth: true
                        visible: root.settings.autopilotEnabled && root.hasLastRun
                        text: qsTr("Last run %1 — reclaimed %2.")
                                  .arg(Format.relativeDateAt(root.autopilot.lastRunAt, RelativeClock.now, Format.Named))
                                  .arg(Format.bytes(root.autopilot.lastFreedBytes))
                        font: Theme.caption
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                    }
                    UiText {
                        objectName: "autopilotExplanation"
                        Layout.fillWidth: true
                        visible: root.settings.autopilotEnabled
                        text: qsTr("When free space drops below the guardrail, Halvery automatically clears Safe-rated caches and thins %1s, then notifies you. Autopilot deletes directly instead of using the Trash — that's the only way the space is actually freed. Caution and Advanced items are never touched, and every run is recorded in History.")
                                  .arg(Words.snapshotName)
                        font: Theme.caption
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                    }
                }
            }

            // 2. The window and how cleanups remove files.
            EntranceModifier {
                Layout.fillWidth: true
                delay: 0.08
                SettingsCard {
                    objectName: "generalCard"
                    title: qsTr("General")
                    icon: "gearshape.fill"
                    iconColor: "grey"

                    SettingsPickerRow {
                        objectName: "interfacePicker"
                        Layout.fillWidth: true
                        label: qsTr("Interface")
                        entries: root.interfaceEntries
                        current: root.settings.interfaceMode
                        maximumWidth: 240
                        onPicked: (value) => root.settings.interfaceMode = value
                    }
                    SettingsToggle {
                        objectName: "menubarToggle"
                        Layout.fillWidth: true
                        text: qsTr("Show %1 icon").arg(Words.statusArea)
                        isOn: root.settings.showMenubarIcon
                        onFlipped: (on) => root.settings.showMenubarIcon = on
                    }
                    SettingsToggle {
                        objectName: "animationsToggle"
                        Layout.fillWidth: true
                        text: qsTr("Animations")
                        isOn: root.settings.animationsEnabled
                        onFlipped: (on) => root.settings.animationsEnabled = on
                    }
                    SettingsToggle {
                        objectName: "deleteImmediatelyToggle"
                        Layout.fillWidth: true
                        text: qsTr("Delete immediately instead of moving to Trash")
                        isOn: root.settings.deleteImmediately
                        onFlipped: (on) => root.settings.deleteImmediately = on
                    }
                    UiText {
                        Layout.fillWidth: true
                        text: qsTr("Frees disk space right away, but cleaned items can't be restored from the Trash.")
                        font: Theme.caption
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                    }
                }
            }

            // 3. Notifications.
            EntranceModifier {
                Layout.fillWidth: true
                delay: 0.12
                SettingsCard {
                    objectName: "notificationsCard"
                    title: qsTr("Notifications")
                    icon: "bell.fill"
                    iconColor: "darkorange"

                    SettingsToggle {
                        objectName: "notificationsToggle"
                        Layout.fillWidth: true
                        text: qsTr("Enable notifications")
                        isOn: root.settings.notificationsEnabled
                        onFlipped: (on) => root.settings.notificationsEnabled = on
                    }
                    SettingsToggle {
                        objectName: "scanCompleteToggle"
                        Layout.fillWidth: true
                        visible: root.settings.notificationsEnabled
                        text: qsTr("Notify when a scan completes")
                        isOn: root.settings.notifyOnScanComplete
                        onFlipped: (on) => root.settings.notifyOnScanComplete = on
                    }
                    SettingsPickerRow {
                        objectName: "lowDiskPicker"
                        Layout.fillWidth: true
                        visible: root.settings.notificationsEnabled
                        label: qsTr("Warn when disk reaches")
                        entries: root.thresholdEntries
                        current: root.settings.lowDiskThresholdPercent
                        pickerWidth: 90
                        onPicked: (value) => root.settings.lowDiskThresholdPercent = value
                    }
                }
            }

            // 4. Moving to external drives.
            EntranceModifier {
                Layout.fillWidth: true
                delay: 0.16
                SettingsCard {
                    objectName: "drivesCard"
                    title: qsTr("External drives")
                    icon: "externaldrive.fill"
                    iconColor: Colors.indigo

                    SettingsPickerRow {
                        objectName: "defaultDrivePicker"
                        Layout.fillWidth: true
                        label: qsTr("Default destination")
                        entries: root.driveEntries
                        current: root.settings.defaultExternalDriveName
                        maximumWidth: 220
                        onPicked: (value) => root.settings.defaultExternalDriveName = value
                    }
                    SettingsPickerRow {
                        objectName: "driveMinFreePicker"
                        Layout.fillWidth: true
                        label: qsTr("Keep at least free on external drive")
                        entries: root.driveFreeEntries
                        current: root.settings.externalDriveMinFreeGB
                        pickerWidth: 100
                        onPicked: (value) => root.settings.externalDriveMinFreeGB = value
                    }
                    SettingsToggle {
                        objectName: "slowDriveToggle"
                        Layout.fillWidth: true
                        text: qsTr("Warn before moving to slow drives (USB 2.0)")
                        isOn: root.settings.warnOnSlowExternalDrive
                        onFlipped: (on) => root.settings.warnOnSlowExternalDrive = on
                    }
                }
            }

            // 5. The folder remembered on each drive.
            EntranceModifier {
                Layout.fillWidth: true
                delay: 0.20
                SettingsCard {
                    objectName: "destinationsCard"
                    title: qsTr("Where Halvery puts moved files")
                    icon: "folder.badge.gear"
                    iconColor: Colors.indigo

                    UiText {
                        objectName: "noDrivesText"
                        Layout.fillWidth: true
                        visible: destinationRows.model.count === 0
                        text: qsTr("No external drives are connected right now.")
                        font: Theme.callout
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                    }
                    UiText {
                        objectName: "destinationsIntro"
                        Layout.fillWidth: true
                        visible: destinationRows.model.count > 0
                        text: qsTr("Halvery asks you to pick a folder on each external drive the first time you move something to it — that one-time pick gives Halvery permission to write there. Manage those choices below.")
                        font: Theme.callout
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                    }
                    Repeater {
                        model: destinationRows.model
                        delegate: SettingsDestinationRow {
                            Layout.fillWidth: true
                            onClearClicked: destinationRows.clear(key)
                            onChooseClicked: destinationRows.choose(key)
                        }
                    }
                }
            }

            // 6. The scheduled profile cleanup.
            EntranceModifier {
                Layout.fillWidth: true
                delay: 0.25
                SettingsCard {
                    objectName: "scheduleCard"
                    title: qsTr("Auto-cleanup schedule")
                    icon: "clock.arrow.2.circlepath"
                    iconColor: "#5856d6"

                    SettingsToggle {
                        objectName: "autoCleanupToggle"
                        Layout.fillWidth: true
                        text: qsTr("Run a profile cleanup automatically")
                        isOn: root.settings.autoCleanupEnabled
                        onFlipped: (on) => root.settings.autoCleanupEnabled = on
                    }
                    SettingsPickerRow {
                        objectName: "profilePicker"
                        Layout.fillWidth: true
                        visible: root.settings.autoCleanupEnabled
                        label: qsTr("Profile")
                        entries: SettingsChoices.profiles
                        current: root.settings.autoCleanupProfile
                        maximumWidth: 220
                        onPicked: (value) => root.settings.autoCleanupProfile = value
                    }
                    SettingsPickerRow {
                        objectName: "frequencyPicker"
                        Layout.fillWidth: true
                        visible: root.settings.autoCleanupEnabled
                        label: qsTr("Frequency")
                        entries: root.frequencyEntries
                        current: root.settings.autoCleanupFrequency
                        maximumWidth: 220
                        onPicked: (value) => root.settings.autoCleanupFrequency = value
                    }
                    UiText {
                        objectName: "scheduleNote"
                        Layout.fillWidth: true
                        visible: root.settings.autoCleanupEnabled
                        text: qsTr("Halvery will run the chosen profile cleanup automatically. Files go to the Trash unless ")
                              + "\"" + qsTr("Delete immediately") + "\"" + qsTr(" is turned on in General.")
                        font: Theme.caption
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                    }
                }
            }

            // 7. About.
            EntranceModifier {
                Layout.fillWidth: true
                delay: 0.35
                SettingsCard {
                    objectName: "aboutCard"
                    title: qsTr("About")
                    icon: "info.circle.fill"
                    iconColor: "#007aff"

                    RowLayout {
                        Layout.fillWidth: true
                        UiText { text: qsTr("Version") }
                        Item { Layout.fillWidth: true }
                        UiText {
                            objectName: "versionText"
                            text: AboutInfo.versionText
                            color: Theme.secondary
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        UiText { text: qsTr("Built by") }
                        Item { Layout.fillWidth: true }
                        SettingsLink {
                            objectName: "makerLink"
                            text: qsTr("Kestrova")
                            url: AboutInfo.makerPage
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        UiText { text: qsTr("Support") }
                        Item { Layout.fillWidth: true }
                        SettingsLink {
                            objectName: "supportLink"
                            text: AboutInfo.supportAddress
                            url: AboutInfo.supportLink
                        }
                    }
                }
            }
        }
    }
}
