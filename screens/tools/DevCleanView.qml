pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery
import Halvery.Ui

// The Dev Clean section: big node_modules folders, what Docker could reclaim, and the
// simulator runtimes with the devices whose runtime is gone. Everything shown lives
// in the shared developer clean service, so leaving and coming back shows the same
// results; nothing runs until the scan button is pressed. Whatever cannot be undone
// (a prune, a runtime, the orphaned devices, a folder deleted outright) is confirmed
// first, naming what will go.
Item {
    id: root
    // Its relative times move on while it is shown.
    Component.onCompleted: RelativeClock.watch(root)
    objectName: "devCleanView"

    readonly property DevDeepClean dev: App.devClean
    readonly property bool isScanning: dev.isScanning
    readonly property bool hasScanned: dev.hasScanned
    readonly property bool deleteImmediately: App.settings.deleteImmediately
    readonly property RowActionStatus status: dev.actionStatus

    // Docker and the orphaned devices are not rows: their work and outcome are read by key.
    readonly property string dockerKey: "docker"
    readonly property string devicesKey: "sim.unavailable"
    readonly property bool dockerWorking: root.contains(status.workingIds, dockerKey)
    readonly property var dockerResult: status.results[dockerKey]
    readonly property bool devicesWorking: root.contains(status.workingIds, devicesKey)
    readonly property var devicesResult: status.results[devicesKey]
    readonly property string dockerState: dev.docker.stateName
    readonly property real dockerReclaimable: dev.docker.reclaimableBytes
    readonly property int orphanedDevices: dev.unavailableSimDevices

    // The moment ages and relative dates are told from; it moves on while shown.
    property var now: RelativeClock.now

    // The desktop's standard tints of the three cards.
    readonly property color green: Qt.rgba(0.204, 0.78, 0.349, 1)
    readonly property color blue: Qt.rgba(0, 0.478, 1, 1)
    readonly property color purple: Qt.rgba(0.686, 0.322, 0.871, 1)

    function contains(keys, key) {
        return keys.indexOf(key) >= 0
    }
    function scanLabel() {
        if (isScanning)
            return qsTr("Scanning…")
        return hasScanned ? qsTr("Re-scan") : qsTr("Scan")
    }
    function deviceCountLine(count) {
        return qsTr("%1 orphaned simulator device%2").arg(count).arg(count === 1 ? "" : "s")
    }

    // ---- actions, each confirmed first where it cannot be undone ----

    function deleteFinding(key, folderName, path, bytes) {
        const projectName = Format.inlineText(folderName)
        if (!deleteImmediately) {
            // Goes to the Trash, where it can be restored from.
            dev.startDeleteNodeModules(key)
            return
        }
        confirm.ask("nodeModules", key,
                    qsTr("Delete node_modules of %1 now?").arg(projectName),
                    qsTr("%1 (%2) will be deleted immediately, not moved to the Trash. This cannot be undone; run npm install in %3 to rebuild it.")
                        .arg(Format.displayPath(path)).arg(Format.bytes(bytes)).arg(projectName),
                    qsTr("Delete"))
    }
    function pruneDocker() {
        confirm.ask("docker", dockerKey,
                    qsTr("Prune Docker?"),
                    qsTr("Docker will permanently remove every stopped container, every image no container uses, unused networks and all build cache (%1 reclaimable). Volumes are not touched. This cannot be undone: images are pulled again and builds start without cache.")
                        .arg(Format.bytes(dockerReclaimable)),
                    qsTr("Prune"))
    }
    function removeDevices() {
        confirm.ask("devices", devicesKey,
                    qsTr("Remove %1?").arg(deviceCountLine(orphanedDevices)),
                    orphanedDevices === 1
                        ? qsTr("This simulator device and its data folder will be deleted permanently, not moved to the Trash. Its runtime is gone, so it can no longer run. This cannot be undone.")
                        : qsTr("These simulator devices and their data folders will be deleted permanently, not moved to the Trash. Their runtime is gone, so they can no longer run. This cannot be undone."),
                    qsTr("Remove"))
    }
    function deleteRuntime(key, runtimeName, bytes) {
        const name = Format.inlineText(runtimeName)
        confirm.ask("runtime", key,
                    qsTr("Delete %1?").arg(name),
                    qsTr("The %1 simulator runtime (%2) will be deleted permanently, not moved to the Trash. Xcode downloads it again when it is needed.")
                        .arg(name).arg(Format.bytes(bytes)),
                    qsTr("Delete"))
    }
    function carryOut(kind, key) {
        if (kind === "nodeModules")
            dev.startDeleteNodeModules(key)
        else if (kind === "docker")
            dev.startPruneDocker()
        else if (kind === "devices")
            dev.startRemoveUnavailableSimulators()
        else if (kind === "runtime")
            dev.startDeleteRuntime(key)
    }

    AnimatedBackground {
        anchors.fill: parent
    }

    Flickable {
        id: flick
        objectName: "devCleanScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 56
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            objectName: "devCleanScrollBar"
            policy: ScrollBar.AlwaysOn
        }

        ColumnLayout {
            id: column
            x: 28
            y: 28
            width: flick.width - 56
            spacing: 22

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0
                ScreenHeader {
                    title: qsTr("Dev Clean")
                    subtitle: qsTr("The three biggest regenerable space sinks on a dev machine — dependencies reinstall, images re-pull, runtimes re-download.")

                    Button {
                        id: scanButton
                        objectName: "scanButton"
                        text: root.scanLabel()
                        enabled: !root.isScanning
                        focusPolicy: Qt.StrongFocus
                        leftPadding: 14
                        rightPadding: 14
                        topPadding: 7
                        bottomPadding: 7
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        onClicked: root.dev.startScan()
                        Keys.onReturnPressed: if (enabled) scanButton.clicked()
                        Keys.onEnterPressed: if (enabled) scanButton.clicked()
                        contentItem: RowLayout {
                            spacing: 6
                            BusyIndicator {
                                objectName: "scanSpinner"
                                visible: root.isScanning
                                running: visible
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                                padding: 0
                            }
                            SymbolIcon {
                                visible: !root.isScanning
                                symbol: "wrench.and.screwdriver"
                                size: 16
                                color: "white"
                            }
                            Text {
                                text: scanButton.text
                                font: Theme.headline
                                color: "white"
                                Accessible.ignored: true
                            }
                        }
                        background: Rectangle {
                            radius: 7
                            color: scanButton.down ? Qt.darker(Colors.indigo, 1.15) : Colors.indigo
                            opacity: scanButton.enabled ? 1 : 0.55
                            FocusRing { shown: scanButton.visualFocus }
                        }
                    }
                }
            }

            // Before the first scan: what this section finds.
            EntranceModifier {
                objectName: "beforeFirstScan"
                Layout.fillWidth: true
                visible: !root.hasScanned
                delay: 0.05
                GlassCard {
                    cornerRadius: 18
                    padding: 0
                    tint: null
                    ColumnLayout {
                        spacing: 12
                        SymbolIcon {
                            Layout.topMargin: 48
                            Layout.alignment: Qt.AlignHCenter
                            symbol: "wrench.and.screwdriver"
                            size: 42
                            color: Colors.indigo
                        }
                        UiText {
                            Layout.alignment: Qt.AlignHCenter
                            text: qsTr("Find the gigabytes your tools left behind")
                            font.pixelSize: Theme.title3.pixelSize
                            font.weight: Font.DemiBold
                        }
                        UiText {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.bottomMargin: 48
                            Layout.leftMargin: 24
                            Layout.rightMargin: 24
                            Layout.maximumWidth: 540
                            Layout.fillWidth: true
                            text: qsTr("node_modules folders in projects you've moved on from, Docker images and build cache nothing references, and iOS simulator runtimes for versions you no longer test. All of it rebuilds on demand — none of it needs to sit on your disk.")
                            font: Theme.callout
                            color: Theme.secondary
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                        }
                    }
                }
            }

            // ---- node_modules ----
            EntranceModifier {
                Layout.fillWidth: true
                visible: root.hasScanned
                delay: 0.05
                DevCleanCard {
                    objectName: "nodeModulesCard"
                    symbol: "shippingbox.fill"
                    accent: root.green
                    title: qsTr("node_modules")
                    subtitle: qsTr("Deleting is safe — package.json stays, npm install rebuilds.")
                    figure: nodeModulesList.count > 0 ? Format.bytes(root.dev.nodeModulesTotalBytes) : ""

                    DevCleanAllClear {
                        objectName: "nodeModulesAllClear"
                        Layout.fillWidth: true
                        visible: nodeModulesList.count === 0
                        message: qsTr("No node_modules folders of meaningful size found in your project folders.")
                    }
                    Repeater {
                        id: nodeModulesList
                        model: root.dev.nodeModulesModel
                        delegate: DevCleanNodeModulesRow {
                            id: finding
                            Layout.fillWidth: true
                            now: root.now
                            onDeleteClicked: root.deleteFinding(finding.key, finding.projectName, finding.url, finding.bytes)
                        }
                    }
                }
            }

            // ---- Docker ----
            EntranceModifier {
                Layout.fillWidth: true
                visible: root.hasScanned
                delay: 0.1
                DevCleanCard {
                    objectName: "dockerCard"
                    symbol: "cube.transparent.fill"
                    accent: root.blue
                    title: qsTr("Docker")
                    subtitle: qsTr("Unused images, stopped containers, build cache. Volumes are never touched.")

                    ColumnLayout {
                        objectName: "dockerReady"
                        Layout.fillWidth: true
                        visible: root.dockerState === "ready"
                        spacing: 6
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                UiText {
                                    objectName: "dockerReclaimable"
                                    Layout.fillWidth: true
                                    text: qsTr("%1 reclaimable").arg(Format.bytes(root.dockerReclaimable))
                                    font.pixelSize: Theme.callout.pixelSize
                                    font.weight: Font.DemiBold
                                }
                                UiText {
                                    Layout.fillWidth: true
                                    text: qsTr("docker system prune -a — removes unused images, stopped containers and build cache.")
                                    font: Theme.caption
                                    color: Theme.secondary
                                    wrapMode: Text.Wrap
                                }
                            }
                            DevCleanButton {
                                objectName: "pruneDocker"
                                text: qsTr("Prune")
                                accessibleName: qsTr("Prune Docker")
                                working: root.dockerWorking
                                enabled: !root.dockerWorking && root.dockerReclaimable > 0
                                onClicked: root.pruneDocker()
                            }
                        }
                        OutcomeLine {
                            objectName: "dockerOutcome"
                            Layout.fillWidth: true
                            visible: root.dockerResult !== undefined
                            success: root.dockerResult !== undefined && root.dockerResult.success
                            message: root.dockerResult !== undefined ? root.dockerResult.message : ""
                        }
                    }
                    DevCleanAllClear {
                        objectName: "dockerNotInstalled"
                        Layout.fillWidth: true
                        visible: root.dockerState === "notInstalled"
                        message: qsTr("Docker isn't installed on this %1.").arg(Words.machine)
                    }
                    RowLayout {
                        objectName: "dockerNotRunning"
                        Layout.fillWidth: true
                        visible: root.dockerState === "notRunning"
                        spacing: 8
                        Accessible.role: Accessible.StaticText
                        Accessible.name: notRunningText.text
                        SymbolIcon {
                            symbol: "moon.zzz.fill"
                            size: 16
                            color: Theme.secondary
                        }
                        UiText {
                            id: notRunningText
                            objectName: "dockerNotRunningText"
                            Layout.fillWidth: true
                            text: qsTr("Docker isn't running. Start Docker Desktop, then re-scan to see how much is reclaimable.")
                            font: Theme.callout
                            color: Theme.secondary
                            wrapMode: Text.Wrap
                            Accessible.ignored: true
                        }
                    }
                }
            }

            // ---- simulators ----
            EntranceModifier {
                Layout.fillWidth: true
                visible: root.hasScanned
                delay: 0.15
                DevCleanCard {
                    objectName: "simulatorCard"
                    symbol: "iphone.gen3"
                    accent: root.purple
                    title: qsTr("iOS simulator runtimes")
                    subtitle: qsTr("Each runtime is a 5–8 GB disk image. Deleted ones re-download from Xcode when needed.")

                    ColumnLayout {
                        objectName: "orphanedDevices"
                        Layout.fillWidth: true
                        visible: root.orphanedDevices > 0
                        spacing: 6
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                UiText {
                                    objectName: "orphanedCount"
                                    Layout.fillWidth: true
                                    text: root.deviceCountLine(root.orphanedDevices)
                                    font.pixelSize: Theme.callout.pixelSize
                                    font.weight: Font.DemiBold
                                }
                                UiText {
                                    Layout.fillWidth: true
                                    text: qsTr("Devices whose runtime was removed — their data folders serve nothing.")
                                    font: Theme.caption
                                    color: Theme.secondary
                                    wrapMode: Text.Wrap
                                }
                            }
                            DevCleanButton {
                                objectName: "removeDevices"
                                text: qsTr("Remove")
                                accessibleName: qsTr("Remove orphaned simulator devices")
                                working: root.devicesWorking
                                onClicked: root.removeDevices()
                            }
                        }
                        OutcomeLine {
                            objectName: "devicesOutcome"
                            Layout.fillWidth: true
                            visible: root.devicesResult !== undefined
                            success: root.devicesResult !== undefined && root.devicesResult.success
                            message: root.devicesResult !== undefined ? root.devicesResult.message : ""
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.topMargin: 6
                            implicitHeight: 1
                            color: Theme.separator
                        }
                    }
                    DevCleanAllClear {
                        objectName: "runtimesAllClear"
                        Layout.fillWidth: true
                        visible: runtimeList.count === 0
                        message: qsTr("No simulator runtimes installed (or Xcode isn't set up on this %1).").arg(Words.machine)
                    }
                    Repeater {
                        id: runtimeList
                        model: root.dev.runtimesModel
                        delegate: DevCleanRuntimeRow {
                            id: runtime
                            Layout.fillWidth: true
                            now: root.now
                            onDeleteClicked: root.deleteRuntime(runtime.key, runtime.name, runtime.bytes)
                        }
                    }
                }
            }
        }
    }

    // Keeps the control that Tab reaches in sight.
    function keepInSight() {
        const window = root.Window.window
        let item = window ? window.activeFocusItem : null
        const focused = item
        while (item && item !== column)
            item = item.parent
        if (!item || !focused)
            return
        const top = focused.mapToItem(column, 0, 0).y + column.y - 12
        const bottom = top + focused.height + 24
        if (top < flick.contentY)
            flick.contentY = Math.max(0, top)
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(Math.max(0, flick.contentHeight - flick.height), bottom - flick.height)
    }
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() { root.keepInSight() }
    }

    ConfirmSheet {
        id: confirm
        objectName: "devCleanConfirm"

        // What the confirming button starts: the action's kind and its item's key.
        property string kind
        property string key

        function ask(kind, key, title, message, confirmText) {
            confirm.kind = kind
            confirm.key = key
            confirm.title = title
            confirm.message = message
            confirm.confirmText = confirmText
            open()
        }
        onAccepted: root.carryOut(kind, key)
    }
}
