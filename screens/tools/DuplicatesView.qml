pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery
import Halvery.Ui
import Halvery.Tools

// The Duplicates tab: files of identical content in six folders of the home folder,
// in groups, the largest saving first. Keeping one file of a group moves the others
// to the Trash (they can be restored from the Activity section); the outcome shows
// under the figures, and files that could not be moved stay listed. The tab has its
// own finder; nothing runs until "Scan for duplicates".
Item {
    id: view
    objectName: "duplicatesView"

    // The tab's own finder: it stays until the tab is gone and its work has ended.
    readonly property DuplicateFinder finder: App.newDuplicateFinder(view)
    // The id of the one group that is open ("" for none).
    property string expandedId: ""
    // The last keep-and-trash: the group it worked on and the name of the kept file.
    property string keptGroup: ""
    property string keptName: ""
    readonly property var keptResult: keptGroup !== "" ? finder.actionStatus.results[keptGroup] : undefined
    // Keys of the groups whose keep-and-trash runs.
    readonly property var workingGroups: finder.actionStatus.workingIds

    // `path` is the kept file as shown, `rawPath` the same as the file system's bytes.
    function keep(path, rawPath, groupKey) {
        keptGroup = groupKey
        keptName = path.substring(path.lastIndexOf("/") + 1)
        finder.startTrashOthers(rawPath, groupKey)
    }

    AnimatedBackground { anchors.fill: parent }

    ListView {
        id: list
        objectName: "groupList"
        anchors.fill: parent
        anchors.margins: 28
        anchors.rightMargin: 14
        rightMargin: 14
        spacing: 10
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: view.finder.groups
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Duplicates")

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
            spacing: 18

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0
                ScreenHeader {
                    title: qsTr("Duplicates")
                    subtitle: qsTr("Identical files (verified by content hash) wasting space across your home folder.")
                    ExploreWorkButton {
                        objectName: "scanButton"
                        text: qsTr("Scan for duplicates")
                        busyText: qsTr("Scanning…")
                        symbol: "magnifyingglass"
                        highlighted: true
                        busy: view.finder.isScanning
                        onClicked: {
                            view.keptGroup = ""
                            view.finder.startScan()
                        }
                    }
                }
            }

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0.05
                ListCard {
                    radius: 14
                    padding: 16
                    RowLayout {
                        spacing: 18
                        Figure {
                            objectName: "duplicateGroups"
                            Layout.fillWidth: true
                            value: String(view.finder.groupCount)
                            label: qsTr("Duplicate groups")
                            color: Colors.indigo
                        }
                        FigureDivider {}
                        Figure {
                            objectName: "reclaimableNow"
                            Layout.fillWidth: true
                            value: Format.bytes(view.finder.totalReclaimable)
                            label: qsTr("Reclaimable now")
                            color: Colors.emerald
                        }
                        FigureDivider { visible: progress.visible }
                        ColumnLayout {
                            id: progress
                            objectName: "scanProgressColumn"
                            visible: view.finder.isScanning && view.finder.scanProgress !== ""
                            spacing: 2
                            UiText {
                                text: qsTr("Progress")
                                font: Theme.caption
                                color: Theme.secondary
                            }
                            UiText {
                                objectName: "scanProgress"
                                text: Format.inlineText(view.finder.scanProgress)
                                font: Theme.callout
                            }
                        }
                    }
                }
            }

            OutcomeLine {
                objectName: "keepOutcome"
                Layout.fillWidth: true
                visible: view.keptResult !== undefined
                success: view.keptResult ? view.keptResult.success : true
                message: !view.keptResult ? ""
                         : view.keptResult.success ? qsTr("Kept %1, trashed the rest.").arg(Format.inlineText(view.keptName))
                         : view.keptResult.message
            }

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0.1
                visible: view.finder.groupCount === 0 && !view.finder.isScanning
                ExploreEmptyState {
                    objectName: "duplicatesEmpty"
                    minimumHeight: 220
                    symbol: "doc.on.doc"
                    label: qsTr("No duplicates found yet")
                    description: qsTr("Click \"Scan for duplicates\" to compare files in Downloads, Documents, Desktop, Movies, Music and Pictures by content hash. Identical files are surfaced here for safe cleanup.")
                    descriptionAlignment: Text.AlignLeft
                }
            }
        }

        delegate: EntranceModifier {
            id: entry
            required property int index
            required property string key
            required property int copies
            required property var bytes
            required property var reclaimableBytes
            required property string firstName
            required property var files
            required property var rawFiles
            width: ListView.view.width - 14
            delay: Math.min(index, 6) * 0.03

            DuplicateGroupCard {
                objectName: "groupCard:" + entry.key
                copies: entry.copies
                bytes: entry.bytes
                reclaimableBytes: entry.reclaimableBytes
                firstName: entry.firstName
                files: entry.files
                rawFiles: entry.rawFiles
                expanded: view.expandedId === entry.key
                working: view.workingGroups.includes(entry.key)
                onToggled: view.expandedId = expanded ? "" : entry.key
                onRevealClicked: rawPath => App.revealRaw(rawPath)
                onKeepClicked: (path, rawPath) => view.keep(path, rawPath, entry.key)
            }
        }
    }
}
