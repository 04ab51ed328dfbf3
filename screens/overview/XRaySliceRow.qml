import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui

// One contributor of the X-Ray: its tile, name, badge and detail, its size, the
// "Why?" button that opens its explanation and the button of its action (none for
// a slice that is information only), then the outcome of the last action.
// Up and Down move the focus to the same button of the neighbouring rows.
HoverLift {
    id: row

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
    required property bool expanded

    signal whyClicked()
    signal actionClicked()

    readonly property string actionText: actionKind === "clean" ? qsTr("Clean")
        : actionKind === "reveal" ? qsTr("Show in %1").arg(Words.fileManager)
        : actionKind === "thinSnapshots" ? qsTr("Reclaim") : ""
    readonly property bool hasAction: actionText !== ""

    // Up and Down: to the same kind of button on the nearest row above or below
    // that has one. The rows' buttons follow one another in the focus chain; the
    // walk stops where the list ends.
    function moveFocus(from: Item, forward: bool) {
        const kind = from.objectName.split(":")[0] + ":"
        for (let next = from.nextItemInFocusChain(forward); next && next !== from; next = next.nextItemInFocusChain(forward)) {
            const name = next.objectName
            if (!name.startsWith("whyButton:") && !name.startsWith("actionButton:"))
                return
            if (name.startsWith(kind)) {
                next.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
    }

    liftBy: 1
    Accessible.role: Accessible.ListItem
    Accessible.name: name

    GlassCard {
        cornerRadius: 14
        padding: 16
        tint: row.tint

        ColumnLayout {
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 14

                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 40
                    implicitHeight: 40
                    radius: 20
                    color: Theme.withAlpha(row.tint, 0.16)
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: row.icon
                        size: Theme.body.pixelSize + 5
                        color: row.tint
                    }
                }

                ColumnLayout {
                    Layout.alignment: Qt.AlignTop
                    Layout.fillWidth: true
                    spacing: 3
                    RowLayout {
                        spacing: 8
                        UiText {
                            objectName: "sliceName:" + row.key
                            text: row.name
                            font.pixelSize: Theme.callout.pixelSize
                            font.weight: Font.DemiBold
                        }
                        Rectangle {
                            implicitWidth: badgeText.implicitWidth + 12
                            implicitHeight: badgeText.implicitHeight + 4
                            radius: height / 2
                            color: Theme.withAlpha(row.tint, 0.12)
                            UiText {
                                id: badgeText
                                anchors.centerIn: parent
                                text: row.badge
                                font.pixelSize: Theme.caption2.pixelSize
                                font.weight: Font.DemiBold
                                color: row.tint
                            }
                        }
                    }
                    UiText {
                        Layout.fillWidth: true
                        text: row.detail
                        font: Theme.caption
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                    }
                }

                ColumnLayout {
                    Layout.alignment: Qt.AlignTop
                    spacing: 6
                    UiText {
                        objectName: "sliceSize:" + row.key
                        Layout.alignment: Qt.AlignRight
                        text: Format.bytes(row.bytes)
                        font.pixelSize: Theme.callout.pixelSize
                        font.bold: true
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignRight
                        spacing: 6
                        Button {
                            id: whyButton
                            objectName: "whyButton:" + row.key
                            flat: true
                            padding: 4
                            text: qsTr("Why?")
                            Accessible.name: qsTr("Why? %1").arg(row.name)
                            Accessible.checkable: true
                            Accessible.checked: row.expanded
                            onClicked: row.whyClicked()
                            Keys.onReturnPressed: row.whyClicked()
                            Keys.onEnterPressed: row.whyClicked()
                            Keys.onUpPressed: row.moveFocus(whyButton, false)
                            Keys.onDownPressed: row.moveFocus(whyButton, true)
                            contentItem: Text {
                                text: whyButton.text
                                font: Theme.caption
                                color: Theme.secondary
                                Accessible.ignored: true
                            }
                            background: FocusRing {
                                radius: 4
                                shown: whyButton.visualFocus
                            }
                        }
                        Button {
                            id: actionButton
                            objectName: "actionButton:" + row.key
                            visible: row.hasAction
                            enabled: !row.working
                            padding: 4
                            leftPadding: 9
                            rightPadding: 9
                            text: row.actionText
                            Accessible.name: qsTr("%1 %2").arg(row.actionText).arg(row.name)
                            onClicked: row.actionClicked()
                            Keys.onReturnPressed: row.actionClicked()
                            Keys.onEnterPressed: row.actionClicked()
                            Keys.onUpPressed: row.moveFocus(actionButton, false)
                            Keys.onDownPressed: row.moveFocus(actionButton, true)
                            contentItem: Row {
                                spacing: 4
                                WorkSpinner {
                                    objectName: "sliceWorking:" + row.key
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: row.working
                                    size: 11
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: actionButton.text
                                    font.pixelSize: Theme.caption.pixelSize
                                    font.weight: Font.DemiBold
                                    color: actionButton.enabled ? Theme.primary : Theme.secondary
                                    Accessible.ignored: true
                                }
                            }
                            background: Rectangle {
                                radius: 6
                                color: actionButton.down ? Theme.withAlpha(Theme.primary, 0.12) : Theme.withAlpha(Theme.primary, 0.06)
                                border.width: 1
                                border.color: Theme.withAlpha(Theme.primary, 0.15)
                                FocusRing {
                                    radius: 8
                                    shown: actionButton.visualFocus
                                }
                            }
                        }
                    }
                }
            }

            UiText {
                objectName: "sliceExplanation:" + row.key
                Layout.fillWidth: true
                Layout.leftMargin: 54
                visible: row.expanded
                text: Format.inlineText(row.explanation)
                font: Theme.callout
                color: Theme.secondary
                wrapMode: Text.Wrap
            }

            OutcomeLine {
                objectName: "sliceResult:" + row.key
                Layout.fillWidth: true
                Layout.leftMargin: 54
                visible: row.hasResult
                success: row.resultSuccess
                message: row.resultMessage
            }
        }
    }
}
