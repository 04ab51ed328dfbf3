pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Halvery
import Halvery.Ui
import Halvery.Overview

// The X-Ray section: runs the System Data X-Ray on request, shows the decoded total
// with a bar and a legend of its slices, and lists every slice with its size, its
// explanation ("Why?", one open at a time) and the one action that fits it. The
// scan, the slices, the work in progress and the outcomes live in the shared X-Ray
// service, so they outlast the screen; the screen keeps only the open explanation.
// A clean that would delete outright (the delete-immediately setting) asks first.
Item {
    id: root
    // Its relative times move on while it is shown.
    Component.onCompleted: RelativeClock.watch(root)
    objectName: "xrayView"

    readonly property SystemDataXRay xray: App.xray
    // The slice whose explanation is open; "" for none.
    property string expandedSliceId: ""
    // The slice a confirmation is about.
    property string pendingSliceId: ""
    property string pendingName: ""
    property real pendingBytes: 0
    property var pendingFolders: []

    readonly property string scanText: xray.isScanning ? qsTr("Scanning…")
                                     : xray.hasScanned ? qsTr("Re-scan") : qsTr("Run X-Ray")

    function toggleExplanation(id) { expandedSliceId = expandedSliceId === id ? "" : id }

    // A clean asks first when it would delete outright; the rest run at once.
    function act(id) {
        const row = xray.sliceModel.indexOf(id)
        const slice = row >= 0 ? xray.sliceModel.get(row) : undefined
        if (!slice)
            return
        if (slice.actionKind === "clean" && App.settings.deleteImmediately) {
            pendingSliceId = id
            pendingName = slice.name
            pendingBytes = slice.bytes
            pendingFolders = slice.actionFolders
            confirmDelete.open()
            return
        }
        xray.performById(id)
    }

    AnimatedBackground { anchors.fill: parent }

    ScreenScroller {
        objectName: "xrayScroller"
        anchors.fill: parent
        padding: 28

        ColumnLayout {
            spacing: 22

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0
                ScreenHeader {
                    title: qsTr("System Data X-Ray")
                    subtitle: qsTr("%1 hides gigabytes behind one number called \"System Data\". This decodes it.").arg(Words.sentenceStart(Words.system))
                    ProminentActionButton {
                        objectName: "scanButton"
                        enabled: !root.xray.isScanning
                        busy: root.xray.isScanning
                        symbol: "rays"
                        text: root.scanText
                        onClicked: root.xray.startScan()
                    }
                }
            }

            EntranceModifier {
                objectName: "xrayIntro"
                Layout.fillWidth: true
                visible: !root.xray.hasScanned
                delay: 0.05
                GlassCard {
                    cornerRadius: 18
                    tint: null
                    topPadding: 48
                    bottomPadding: 48
                    leftPadding: 24
                    rightPadding: 24
                    ColumnLayout {
                        spacing: 12
                        SymbolIcon {
                            Layout.alignment: Qt.AlignHCenter
                            symbol: "rays"
                            size: 42
                            color: Colors.indigo
                        }
                        UiText {
                            Layout.alignment: Qt.AlignHCenter
                            text: qsTr("What's actually in your System Data?")
                            font.pixelSize: Theme.title3.pixelSize
                            font.weight: Font.DemiBold
                        }
                        UiText {
                            objectName: "xrayIntroText"
                            readonly property string words: qsTr("%1 lump caches, logs, old iPhone backups, %2s, Docker images and more into one unexplained number — often 50-200 GB. Run the X-Ray to see every contributor, what it is, and what's safe to do about it.")
                                                            .arg(Words.storageSettings).arg(Words.snapshotName)
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: 520
                            Layout.fillWidth: true
                            // "X-Ray" never breaks at its hyphen; screen readers get the plain words.
                            text: Format.keepHyphenatedWords(words, font)
                            Accessible.name: words
                            font: Theme.callout
                            color: Theme.secondary
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                        }
                    }
                }
            }

            EntranceModifier {
                Layout.fillWidth: true
                visible: root.xray.hasScanned
                delay: 0.05
                XRaySummaryCard {
                    objectName: "xraySummary"
                    slices: root.xray.sliceModel
                    totalBytes: root.xray.totalBytes
                    lastScanAt: root.xray.lastScanAt
                }
            }

            ColumnLayout {
                id: contributors
                objectName: "xrayContributors"
                Layout.fillWidth: true
                visible: root.xray.hasScanned
                spacing: 10

                RowLayout {
                    Layout.fillWidth: true
                    UiText {
                        text: qsTr("Inside the number")
                        font.pixelSize: Theme.title3.pixelSize
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                    }
                    Item { Layout.fillWidth: true }
                    UiText {
                        objectName: "contributorCount"
                        text: qsTr("%1 contributors").arg(root.xray.sliceModel.count)
                        font: Theme.caption
                        color: Theme.secondary
                    }
                }

                Repeater {
                    id: sliceRows
                    model: root.xray.sliceModel
                    delegate: EntranceModifier {
                        id: entry
                        required property int index
                        required property string key
                        required property string name
                        required property string icon
                        required property color tint
                        required property real bytes
                        required property string detail
                        required property string explanation
                        required property string badge
                        required property string actionKind
                        required property bool working
                        required property bool hasResult
                        required property string resultMessage
                        required property bool resultSuccess

                        Layout.fillWidth: true
                        delay: Math.min(index, 6) * 0.03

                        XRaySliceRow {
                            id: sliceRow
                            objectName: "sliceRow:" + entry.key
                            key: entry.key
                            name: entry.name
                            icon: entry.icon
                            tint: entry.tint
                            bytes: entry.bytes
                            detail: entry.detail
                            explanation: entry.explanation
                            badge: entry.badge
                            actionKind: entry.actionKind
                            working: entry.working
                            hasResult: entry.hasResult
                            resultMessage: entry.resultMessage
                            resultSuccess: entry.resultSuccess
                            expanded: root.expandedSliceId === entry.key
                            onWhyClicked: root.toggleExplanation(entry.key)
                            onActionClicked: root.act(entry.key)
                        }
                    }
                }
            }
        }
    }

    ConfirmSheet {
        id: confirmDelete
        objectName: "confirmDelete"
        title: qsTr("Delete the contents of “%1” now?").arg(root.pendingName)
        message: qsTr("%1 in %2 will be deleted immediately, not moved to the Trash. This cannot be undone.")
                 .arg(Format.bytes(root.pendingBytes))
                 .arg(root.pendingFolders.map(folder => Format.displayPath(folder)).join(", "))
        confirmText: qsTr("Delete")
        // The service reads the setting again as it cleans: off by then means the Trash.
        onAccepted: root.xray.performById(root.pendingSliceId)
    }
}
