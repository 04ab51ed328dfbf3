pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery
import Halvery.Ui
import Halvery.Overview

// The Overview section: how full the disk is, the purgeable-space card, the Smart
// Scan hero, the recommendations the last scan left to review (or an all-clear),
// the ones skipped this session, and a short-lived toast with the outcome of the
// last applied recommendation. It starts no work by itself; the only value it
// changes is the toast, which the Smart Scan service clears once it has shown.
Item {
    id: root
    objectName: "overviewView"

    readonly property DiskScanner scanner: App.scanner
    readonly property SmartScanService smartScan: App.smartScan
    readonly property GadgetListModel visibleModel: smartScan.visibleModel
    readonly property GadgetListModel skippedModel: smartScan.skippedModel

    readonly property string freeText: Format.bytes(scanner.totalFree)
    readonly property real usedFraction: OverviewFormat.usedFraction(scanner.totalUsed, scanner.totalCapacity)

    // The toast on screen; every new one is timed by the service from when it shows.
    readonly property var toast: smartScan.lastToast
    readonly property string toastId: toast ? toast.id : ""
    onToastIdChanged: if (toastId !== "") smartScan.toastShown()
    Component.onCompleted: if (toastId !== "") smartScan.toastShown()

    // Asks before a recommendation deletes files outright, naming them.
    function apply(key, subjectPath, savings) {
        if (!smartScan.deletesPermanently(key)) {
            smartScan.applyById(key)
            return
        }
        confirmDelete.key = key
        confirmDelete.title = qsTr("Permanently delete everything in “%1”?").arg(Format.displayPath(subjectPath))
        confirmDelete.message = qsTr("Every item inside this folder (%1) will be deleted immediately, not moved to the Trash. The folder itself stays. This cannot be undone.")
                                    .arg(Format.bytes(savings))
        confirmDelete.open()
    }

    // Where the focus last was among the cards. When its button is disabled (Apply
    // pressed) or its card leaves, the focus goes on from there to the next sensible
    // control instead of falling back to the list, which would scroll the page.
    property string focusKey: ""
    property int focusIndex: -1
    property bool focusVisual: false
    property bool movingFocusOn: false

    function rowOf(item) {
        for (let p = item; p; p = p.parent)
            if (p.parent === list.contentItem)
                return p
        return null
    }
    function followFocus(item) {
        if (!item)
            return
        if (item === list || item === list.contentItem) {
            moveFocusOn()
            return
        }
        const row = rowOf(item)
        if (row) {
            focusKey = row.key
            focusIndex = row.index
            focusVisual = item.visualFocus === true
        }
        // Focus that moved on from a click stays where it lands: the page keeps its place.
        if (!movingFocusOn || focusVisual)
            reveal(item)
    }
    // The next card's action, else the previous card's, else the scan button.
    function moveFocusOn() {
        const reason = focusVisual ? Qt.TabFocusReason : Qt.OtherFocusReason
        const at = visibleModel.indexOf(focusKey)
        // Still listed (its button was disabled): the cards either side of it. Gone: the
        // card that took its place, then the one before.
        const order = at >= 0 ? [at + 1, at - 1] : [focusIndex, focusIndex - 1]
        movingFocusOn = true
        let moved = false
        for (const i of order) {
            const row = i >= 0 && i < list.count ? list.itemAtIndex(i) : null
            if (row && row.key !== focusKey && row.focusAction(reason)) {
                moved = true
                break
            }
        }
        if (!moved)
            hero.focusScanButton(reason)
        movingFocusOn = false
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
        function onActiveFocusItemChanged() { root.followFocus(root.Window.window.activeFocusItem) }
    }

    AnimatedBackground {
        anchors.fill: parent
    }

    Flickable {
        id: scroller
        objectName: "overviewScroll"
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
                GlassCard {
                    objectName: "overviewHeader"
                    cornerRadius: 18
                    padding: 22
                    tint: null

                    ColumnLayout {
                        spacing: 14
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 16
                            DisplayNumber {
                                objectName: "freeFigure"
                                Layout.alignment: Qt.AlignBottom
                                value: OverviewFormat.figureNumber(root.freeText)
                                unit: OverviewFormat.figureUnit(root.freeText)
                                size: 56
                                weight: Font.Bold
                                tint: Theme.primary
                                animated: true
                                Accessible.name: root.freeText
                            }
                            ColumnLayout {
                                Layout.alignment: Qt.AlignBottom
                                Layout.bottomMargin: 10
                                spacing: 0
                                UiText {
                                    text: qsTr("free")
                                    font.pixelSize: Theme.subheadline.pixelSize
                                    font.weight: Font.Medium
                                    color: Theme.secondary
                                }
                                UiText {
                                    objectName: "usageCaption"
                                    text: qsTr("of %1 total · %2% used")
                                              .arg(Format.bytes(OverviewFormat.capacityFloor(root.scanner.totalCapacity)))
                                              .arg(OverviewFormat.usedPercent(root.scanner.totalUsed, root.scanner.totalCapacity))
                                    font: Theme.caption
                                    color: Theme.tertiary
                                }
                            }
                            Item { Layout.fillWidth: true }
                        }
                        Item {
                            objectName: "usageBar"
                            Layout.fillWidth: true
                            implicitHeight: 8
                            Accessible.role: Accessible.ProgressBar
                            Accessible.name: qsTr("Disk usage")
                            Rectangle {
                                anchors.fill: parent
                                radius: height / 2
                                color: Theme.quaternary
                            }
                            Rectangle {
                                objectName: "usageFill"
                                height: parent.height
                                width: parent.width * root.usedFraction
                                radius: height / 2
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0; color: Colors.indigo }
                                    GradientStop { position: 1; color: Colors.violet }
                                }
                            }
                        }
                    }
                }
            }

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0.04
                // Hidden cards take no room; the card loads all the same.
                visible: purgeable.shown
                PurgeableHeroCard {
                    id: purgeable
                    maintenance: App.maintenance
                    scanner: root.scanner
                    homePath: App.homePath
                }
            }

            EntranceModifier {
                Layout.fillWidth: true
                delay: 0.06
                SmartScanHero {
                    id: hero
                    isScanning: root.smartScan.isScanning
                    hasScanned: root.smartScan.hasScanned
                    scanProgress: root.smartScan.scanProgress
                    visibleCount: root.visibleModel.count
                    totalReclaimed: root.smartScan.totalReclaimedThisSession
                    totalPendingInTrash: root.smartScan.totalPendingInTrash
                    onStartRequested: root.smartScan.startScan()
                }
            }

            ColumnLayout {
                objectName: "recommendationsSection"
                Layout.fillWidth: true
                visible: root.smartScan.hasScanned && root.visibleModel.count > 0
                spacing: 10

                RowLayout {
                    Layout.fillWidth: true
                    UiText {
                        text: qsTr("Recommendations")
                        font.pixelSize: Theme.title3.pixelSize
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                    }
                    Item { Layout.fillWidth: true }
                    UiText {
                        objectName: "reviewCount"
                        text: qsTr("%1 to review").arg(root.visibleModel.count)
                        font: Theme.caption
                        color: Theme.secondary
                    }
                }

                ListView {
                    id: list
                    objectName: "recommendationList"
                    Layout.fillWidth: true
                    implicitHeight: contentHeight
                    interactive: false
                    // No current card: the list would hand the focus to it (away from the
                    // button that has it) whenever the cards above it change.
                    currentIndex: -1
                    spacing: 10
                    model: root.visibleModel
                    Accessible.role: Accessible.List
                    Accessible.name: qsTr("Recommendations")

                    delegate: RecommendationRow {
                        width: ListView.view.width
                        delay: Math.min(index, 6) * 0.04
                    }

                    // A card that joins fades in growing from 96 %; one that leaves
                    // fades out toward the trailing edge; the rest close up on a spring.
                    add: Transition {
                        enabled: !Motion.reduceMotion
                        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250 }
                        NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: 250 }
                    }
                    remove: Transition {
                        enabled: !Motion.reduceMotion
                        NumberAnimation { property: "opacity"; to: 0; duration: 250 }
                        NumberAnimation { property: "x"; to: list.width; duration: 250; easing.type: Easing.InQuad }
                    }
                    displaced: Transition {
                        enabled: !Motion.reduceMotion
                        SpringAnimation { property: "y"; spring: 2.5; damping: 0.35; epsilon: 0.5 }
                    }
                }
            }

            ColumnLayout {
                objectName: "allClear"
                Layout.fillWidth: true
                Layout.topMargin: 28
                Layout.bottomMargin: 28
                visible: root.smartScan.hasScanned && root.visibleModel.count === 0
                spacing: 10
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    symbol: "checkmark.seal.fill"
                    size: 38
                    color: Colors.emerald
                }
                UiText {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("All clear")
                    font.pixelSize: Theme.title3.pixelSize
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                }
                UiText {
                    Layout.fillWidth: true
                    Layout.leftMargin: 30
                    Layout.rightMargin: 30
                    text: qsTr("Smart Scan didn't find anything to clean up right now. Run it again any time.")
                    font: Theme.callout
                    color: Theme.secondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            GlassCard {
                id: skipped
                objectName: "skippedGroup"
                Layout.fillWidth: true
                visible: root.skippedModel.count > 0
                cornerRadius: 12
                padding: 14
                tint: null
                // Open or closed for as long as the screen is shown; starts closed.
                property bool expanded: false

                ColumnLayout {
                    spacing: 0
                    AbstractButton {
                        id: disclosure
                        objectName: "skippedDisclosure"
                        Layout.fillWidth: true
                        checkable: true
                        checked: skipped.expanded
                        onToggled: skipped.expanded = checked
                        Keys.onReturnPressed: toggle()
                        Keys.onEnterPressed: toggle()
                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Skipped this session")
                        Accessible.description: qsTr("%1 skipped").arg(root.skippedModel.count)
                        Accessible.checkable: true
                        Accessible.checked: checked
                        contentItem: RowLayout {
                            spacing: 8
                            SymbolIcon {
                                symbol: skipped.expanded ? "chevron.down" : "chevron.right"
                                size: 14
                                color: Theme.secondary
                            }
                            UiText {
                                text: qsTr("Skipped this session")
                                font.pixelSize: Theme.callout.pixelSize
                                font.weight: Font.Medium
                                Accessible.ignored: true
                            }
                            Item { Layout.fillWidth: true }
                            UiText {
                                objectName: "skippedCount"
                                text: String(root.skippedModel.count)
                                font: Theme.caption
                                color: Theme.secondary
                                Accessible.ignored: true
                            }
                        }
                        background: FocusRing { shown: disclosure.visualFocus }
                    }
                    ColumnLayout {
                        objectName: "skippedCards"
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        visible: skipped.expanded
                        spacing: 10
                        Repeater {
                            model: root.skippedModel
                            delegate: RecommendationRow {
                                Layout.fillWidth: true
                                delay: 0
                                opacity: 0.7
                            }
                        }
                    }
                }
            }
        }
    }

    // The toast, over the top of the screen while the column scrolls under it.
    Item {
        id: toastHost
        objectName: "toast"
        anchors.top: parent.top
        anchors.topMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.toast !== undefined && root.toast !== null
        width: toastBody.implicitWidth + 32
        height: toastBody.implicitHeight + 20
        Accessible.role: Accessible.AlertMessage
        Accessible.name: toastText.text

        ShadowShape {
            radius: height / 2
            fill: Theme.withAlpha(Theme.windowBackground, 0.94)
            rimColor: Theme.withAlpha(Theme.primary, 0.08)
            shadowColor: Qt.rgba(0, 0, 0, 0.15)
            shadowBlur: 12
            shadowOffsetY: 4
        }
        RowLayout {
            id: toastBody
            anchors.centerIn: parent
            spacing: 10
            SymbolIcon {
                objectName: "toastSymbol"
                readonly property bool success: root.toast ? root.toast.success : true
                symbol: success ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                size: 16
                color: success ? Colors.emerald : Colors.rose
            }
            UiText {
                id: toastText
                objectName: "toastTitle"
                Layout.maximumWidth: Math.max(200, root.width - 120)
                text: root.toast ? Format.inlineText(root.toast.title) : ""
                font.pixelSize: Theme.callout.pixelSize
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
        }
    }

    ConfirmSheet {
        id: confirmDelete
        objectName: "confirmPermanentDelete"
        property string key
        confirmText: qsTr("Delete")
        onAccepted: root.smartScan.applyById(key)
    }

    // One recommendation in the list or the skipped group, with its roles.
    component RecommendationRow: EntranceModifier {
        id: row
        required property int index
        required property string key
        required property string title
        required property string oneLiner
        required property var estimatedSavings
        required property string riskLevel
        required property string icon
        required property color tint
        required property bool canApply
        required property string subjectPath
        required property var value
        required property bool working
        required property string stage
        required property bool hasResult
        required property string resultMessage
        required property bool resultSuccess

        // Gives the focus to the card's action; false when it has none to take it.
        function focusAction(reason) { return card.focusAction(reason) }

        RecommendationCard {
            id: card
            key: row.key
            title: row.title
            oneLiner: row.oneLiner
            estimatedSavings: Number(row.estimatedSavings)
            riskLevel: row.riskLevel
            icon: row.icon
            tint: row.tint
            canApply: row.canApply
            value: row.value
            working: row.working
            stage: row.stage
            hasResult: row.hasResult
            resultMessage: row.resultMessage
            resultSuccess: row.resultSuccess
            onSkipRequested: root.smartScan.skipById(row.key)
            onApplyRequested: root.apply(row.key, row.subjectPath, Number(row.estimatedSavings))
        }
    }
}
