pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery
import Halvery.Ui
import Halvery.Tools

// The Apps tab: storage mapped back to the installed apps. Figures over every app,
// then the largest sixty, each opening to every disk location it owns. The tab has
// its own scanner, which scans when the tab appears with nothing listed, and again
// on "Rescan". It changes nothing on disk.
Item {
    id: view
    objectName: "appsView"

    // The tab's own scanner: it stays until the tab is gone and its scan has ended.
    readonly property AppStorageScanner scanner: App.newAppStorageScanner(view)
    // The id of the one app that is open ("" for none).
    property string expandedAppId: ""

    // The rows listed: the largest sixty. The figures count every app.
    readonly property FirstRowsModel listed: FirstRowsModel {
        sourceModel: view.scanner.appModel
        limit: 60
    }
    readonly property AppFigures figures: AppFigures {
        apps: view.scanner.appModel
    }

    AnimatedBackground { anchors.fill: parent }

    ListView {
        id: list
        objectName: "appList"
        anchors.fill: parent
        anchors.margins: 28
        anchors.rightMargin: 14
        rightMargin: 14
        spacing: 10
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: view.listed
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Apps")

        // The head of the page scrolls with the rows, in the margin above them (a
        // header component would be made outside this page's context).
        topMargin: head.height + spacing
        // While the head is in view it stays whole as it grows or shrinks.
        onTopMarginChanged: if (!moving && contentY < 0) contentY = -topMargin
        Component.onCompleted: contentY = -topMargin

        ColumnLayout {
            id: head
            parent: list.contentItem
            y: -list.topMargin
            width: list.width - 14
            spacing: 20

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0
                ScreenHeader {
                    title: qsTr("Apps")
                    subtitle: qsTr("See which apps own your storage — not which folders. Click any app to see every file it touches.")
                    ExploreWorkButton {
                        objectName: "rescanButton"
                        text: qsTr("Rescan")
                        busyText: qsTr("Scanning…")
                        symbol: "arrow.clockwise"
                        busy: view.scanner.isScanning
                        onClicked: view.scanner.startScan()
                    }
                }
            }

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0.06
                HoverLift {
                    liftBy: 1
                    Card {
                        RowLayout {
                            spacing: 18
                            Figure {
                                objectName: "appsTracked"
                                Layout.fillWidth: true
                                value: String(view.figures.appCount)
                                label: qsTr("Apps tracked")
                                color: Colors.indigo
                            }
                            FigureDivider {}
                            Figure {
                                objectName: "totalFootprint"
                                Layout.fillWidth: true
                                value: Format.bytes(view.figures.totalBytes)
                                label: qsTr("Total footprint")
                                color: Colors.violet
                            }
                            FigureDivider {}
                            Figure {
                                objectName: "reclaimableFromCaches"
                                Layout.fillWidth: true
                                value: Format.bytes(view.figures.reclaimableBytes)
                                label: qsTr("Reclaimable from caches")
                                color: Colors.emerald
                            }
                        }
                    }
                }
            }

            ExploreEmptyState {
                objectName: "appsScanning"
                Layout.fillWidth: true
                minimumHeight: 220
                visible: view.scanner.appModel.count === 0 && view.scanner.isScanning
                symbol: "app.gift"
                label: qsTr("Scanning your installed apps…")
                description: qsTr("This takes a few seconds the first time. Halvery maps every disk location back to the app that owns it.")
            }
        }

        delegate: EntranceModifier {
            id: entry
            required property int index
            required property string key
            required property string displayName
            required property bool hasBundleIdentifier
            required property string bundleIdentifier
            required property var totalBytes
            required property var reclaimableBytes
            required property var locations
            width: ListView.view.width - 14
            delay: Math.min(index, 8) * 0.03

            AppRow {
                objectName: "appRow:" + entry.key
                displayName: entry.displayName
                hasBundleIdentifier: entry.hasBundleIdentifier
                bundleIdentifier: entry.bundleIdentifier
                totalBytes: entry.totalBytes
                reclaimableBytes: entry.reclaimableBytes
                locations: entry.locations
                expanded: view.expandedAppId === entry.key
                onToggled: view.expandedAppId = expanded ? "" : entry.key
                onRevealClicked: rawPath => App.revealRaw(rawPath)
            }
        }
    }

    // Shown with nothing listed: scan. A list already there is kept as it is.
    Component.onCompleted: {
        if (scanner.appModel.count === 0)
            scanner.startScan()
    }
}
