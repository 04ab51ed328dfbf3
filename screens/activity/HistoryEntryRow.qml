pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui
import Halvery.Activity

// One logged action of the History tab: its kind, summary, when, how many items and
// how much, its status badge; open, its first ten files, "Reveal external" for a
// move and "Restore from Trash" while something waits there; and the last restore's
// message. Space or Return on the summary line opens and closes it.
Item {
    id: row

    required property int index
    required property string key
    required property string kind
    required property string summary
    required property date timestamp
    required property int itemCount
    required property var items
    required property real bytesReclaimed
    required property string status
    required property bool restorable
    // Set by the list.
    property bool expanded: false
    property string feedback: ""

    signal toggled()
    signal revealRequested(string path)
    signal restoreRequested()

    readonly property var kindStyle: ({
        profileCleanup: { tint: Colors.indigo, title: qsTr("Profile cleanup"), symbol: "person.crop.square.filled.and.at.rectangle" },
        bigFileTrash: { tint: Colors.rose, title: qsTr("Big file trashed"), symbol: "trash" },
        moveToExternal: { tint: Colors.indigo, title: qsTr("Moved to external"), symbol: "externaldrive.badge.plus" },
        smartCleanup: { tint: Colors.violet, title: qsTr("Smart cleanup"), symbol: "sparkles" }
    })[kind] ?? { symbol: "doc", tint: Colors.indigo, title: kind }

    readonly property var badge: {
        switch (status) {
        case "active": return { text: qsTr("In Trash · restorable"), color: ActivityStyle.orange }
        case "partiallyRestored": return { text: qsTr("Partially restored"), color: ActivityStyle.yellow }
        case "fullyRestored": return { text: qsTr("Restored"), color: Colors.emerald }
        default: return { text: qsTr("Final"), color: Theme.secondary }
        }
    }
    readonly property var firstItem: items.length > 0 ? items[0] : null
    readonly property bool revealable: firstItem !== null && firstItem.hasExternalPath

    objectName: "historyRow:" + summary
    implicitHeight: entrance.implicitHeight

    EntranceModifier {
        id: entrance
        width: row.width
        delay: Math.min(row.index, 6) * 0.04

        ListCard {
            radius: 12
            padding: 14

            ColumnLayout {
                spacing: 12

                // The summary line: the whole of it opens and closes the entry.
                Item {
                    id: summaryLine
                    objectName: "historySummary"
                    Layout.fillWidth: true
                    implicitHeight: summaryRow.implicitHeight
                    activeFocusOnTab: true
                    Accessible.role: Accessible.ListItem
                    Accessible.name: Format.inlineText(row.summary) + ", " + row.badge.text
                    Accessible.onPressAction: row.toggled()
                    Keys.onSpacePressed: row.toggled()
                    Keys.onReturnPressed: row.toggled()
                    Keys.onEnterPressed: row.toggled()
                    TapHandler { onTapped: row.toggled() }
                    FocusRing { shown: summaryLine.activeFocus; radius: 8 }

                    RowLayout {
                        id: summaryRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 12

                        Rectangle {
                            implicitWidth: 36
                            implicitHeight: 36
                            radius: 18
                            color: Theme.withAlpha(row.kindStyle.tint, 0.15)
                            SymbolIcon {
                                anchors.centerIn: parent
                                symbol: row.kindStyle.symbol
                                size: 17
                                color: row.kindStyle.tint
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            UiText {
                                objectName: "historySummaryText"
                                Layout.fillWidth: true
                                text: Format.inlineText(row.summary)
                                font.pixelSize: Theme.callout.pixelSize
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                            }
                            RowLayout {
                                spacing: 6
                                UiText {
                                    objectName: "historyKind"
                                    text: row.kindStyle.title
                                    font: Theme.caption
                                    color: Theme.secondary
                                }
                                UiText { text: "·"; font: Theme.caption; color: Theme.secondary; Accessible.ignored: true }
                                UiText {
                                    objectName: "historyWhen"
                                    text: Format.relativeDateAt(row.timestamp, RelativeClock.now, Format.Full)
                                    font: Theme.caption
                                    color: Theme.secondary
                                }
                                UiText { text: "·"; font: Theme.caption; color: Theme.secondary; Accessible.ignored: true }
                                UiText {
                                    objectName: "historyItemCount"
                                    text: row.itemCount === 1 ? qsTr("1 item") : qsTr("%1 items").arg(row.itemCount)
                                    font: Theme.caption
                                    color: Theme.secondary
                                }
                            }
                        }
                        ColumnLayout {
                            spacing: 2
                            UiText {
                                Layout.alignment: Qt.AlignRight
                                text: Format.bytes(row.bytesReclaimed)
                                font.pixelSize: Theme.callout.pixelSize
                                font.weight: Font.DemiBold
                                color: Colors.emerald
                            }
                            UiText {
                                objectName: "historyBadge"
                                Layout.alignment: Qt.AlignRight
                                text: row.badge.text
                                font.pixelSize: Theme.caption2.pixelSize
                                font.weight: Font.Medium
                                color: row.badge.color
                            }
                        }
                        SymbolIcon {
                            Layout.preferredWidth: 14
                            symbol: row.expanded ? "chevron.down" : "chevron.right"
                            size: Theme.caption.pixelSize + 4
                            color: Theme.tertiary
                        }
                    }
                }

                // Open: the first ten files and the actions.
                ColumnLayout {
                    objectName: "historyDetail"
                    Layout.fillWidth: true
                    visible: row.expanded
                    spacing: 10

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: Theme.separator
                    }
                    Repeater {
                        model: row.expanded ? row.items.slice(0, 10) : []
                        delegate: RowLayout {
                            id: itemLine
                            required property var modelData
                            objectName: "historyItemLine"
                            Layout.fillWidth: true
                            spacing: 6
                            SymbolIcon { symbol: "doc"; size: Theme.caption.pixelSize + 2; color: Theme.tertiary }
                            UiText {
                                objectName: "historyItemPath"
                                Layout.fillWidth: true
                                text: Format.displayPath(itemLine.modelData.originalPath)
                                font.pixelSize: Theme.caption.pixelSize
                                font.family: ActivityStyle.monospace
                                color: Theme.secondary
                                elide: Text.ElideMiddle
                            }
                            UiText {
                                text: Format.bytes(itemLine.modelData.bytes)
                                font: Theme.caption
                                color: Theme.tertiary
                            }
                        }
                    }
                    UiText {
                        objectName: "historyMoreItems"
                        visible: row.itemCount > 10
                        text: qsTr("…and %1 more").arg(row.itemCount - 10)
                        font: Theme.caption
                        color: Theme.tertiary
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        SymbolButton {
                            objectName: "revealExternal"
                            visible: row.revealable
                            flat: true
                            symbol: "arrow.up.right.square"
                            text: qsTr("Reveal external")
                            onClicked: row.revealRequested(row.firstItem.externalPath)
                        }
                        Item { Layout.fillWidth: true }
                        SymbolButton {
                            objectName: "restoreFromTrash"
                            visible: row.restorable
                            symbol: "arrow.uturn.backward"
                            text: qsTr("Restore from Trash")
                            onClicked: row.restoreRequested()
                        }
                    }
                }

                UiText {
                    objectName: "restoreFeedback"
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    visible: row.feedback !== ""
                    text: row.feedback
                    font: Theme.caption
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
