import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui

// One catalogued folder on a persona's page: its checkbox, icon, name, safety badge
// and description, and its measured size with the number of items, or "Not
// present". A row that is not there is dimmed, and only a row holding something
// can be ticked. Up and Down move the focus to the neighbouring rows' checkboxes.
ListCard {
    id: row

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

    signal toggled()

    // Up and Down: to the checkbox of the nearest row above or below that can be
    // ticked; the checkboxes that cannot are out of the focus chain.
    function moveFocus(forward: bool) {
        const next = checkbox.nextItemInFocusChain(forward)
        if (next && next.objectName.startsWith("targetCheckbox:"))
            next.forceActiveFocus(Qt.TabFocusReason)
    }

    radius: 10
    padding: 14
    opacity: present ? 1 : 0.55
    Accessible.role: Accessible.ListItem
    Accessible.name: name

    RowLayout {
        spacing: 12

        // A check box to screen readers too (role, checkable, checked). It shows
        // the row's `ticked`; a click or Space asks the page to flip it.
        CheckBox {
            id: checkbox
            objectName: "targetCheckbox:" + row.key
            enabled: row.checkable
            checked: row.ticked
            focusPolicy: Qt.StrongFocus
            padding: 0
            implicitWidth: 22
            implicitHeight: 22
            Accessible.name: row.name
            // The control's own account leaves this out.
            Accessible.checkable: true
            Accessible.onToggleAction: row.toggled()
            Accessible.onPressAction: row.toggled()
            onToggled: {
                row.toggled()
                checked = Qt.binding(() => row.ticked)
            }
            Keys.onUpPressed: row.moveFocus(false)
            Keys.onDownPressed: row.moveFocus(true)
            indicator: null
            contentItem: SymbolIcon {
                opacity: checkbox.enabled ? 1 : 0.45
                symbol: row.ticked ? "checkmark.square.fill" : "square"
                size: Theme.title3.pixelSize + 5
                color: row.ticked ? Colors.indigo : Theme.secondary
            }
            background: FocusRing {
                radius: 4
                shown: checkbox.visualFocus
            }
        }

        SymbolIcon {
            Layout.preferredWidth: 22
            symbol: row.icon
            size: Theme.body.pixelSize + 2
            color: Theme.secondary
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                spacing: 6
                UiText {
                    text: row.name
                    font.pixelSize: Theme.callout.pixelSize
                    font.weight: Font.Medium
                }
                Rectangle {
                    implicitWidth: badgeText.implicitWidth + 12
                    implicitHeight: badgeText.implicitHeight + 4
                    radius: height / 2
                    color: Theme.withAlpha(row.safetyColor, 0.15)
                    UiText {
                        id: badgeText
                        objectName: "safetyBadge:" + row.key
                        anchors.centerIn: parent
                        text: row.safetyText
                        font.pixelSize: Theme.caption2.pixelSize
                        font.weight: Font.DemiBold
                        color: row.safetyColor
                    }
                }
            }
            UiText {
                Layout.fillWidth: true
                text: row.description
                font: Theme.caption
                color: Theme.secondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            spacing: 2
            UiText {
                objectName: "targetSize:" + row.key
                Layout.alignment: Qt.AlignRight
                visible: row.present
                text: Format.bytes(row.bytes)
                font.pixelSize: Theme.callout.pixelSize
                font.weight: Font.DemiBold
            }
            UiText {
                objectName: "targetItems:" + row.key
                Layout.alignment: Qt.AlignRight
                visible: row.present && row.childCount >= 1
                text: row.childCount === 1 ? qsTr("%1 item").arg(row.childCount) : qsTr("%1 items").arg(row.childCount)
                font: Theme.caption2
                color: Theme.tertiary
            }
            UiText {
                objectName: "targetAbsent:" + row.key
                Layout.alignment: Qt.AlignRight
                visible: !row.present
                text: qsTr("Not present")
                font: Theme.caption
                color: Theme.tertiary
            }
        }
    }
}
