pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui

// A label at the leading edge and a pop-up list of `entries` ({ text, value }) at
// the trailing edge. It shows the entry whose value is `current`, or nothing when no
// entry has it; it never writes by itself: only a pick by the user says `picked`.
//
//     SettingsPickerRow { label: qsTr("Guardrail"); entries: …; current: settings.autopilotMinFreeGB
//                         onPicked: (value) => settings.autopilotMinFreeGB = value }
RowLayout {
    id: row

    required property string label
    required property var entries
    required property var current
    // A fixed width, or (when 0) the widest entry up to `maximumWidth`.
    property real pickerWidth: 0
    property real maximumWidth: 240
    property alias picker: box
    readonly property int shownIndex: indexOf(current)

    signal picked(var value)

    function indexOf(value) {
        for (let i = 0; i < entries.length; ++i) {
            if (entries[i].value === value)
                return i
        }
        return -1
    }

    UiText {
        Layout.alignment: Qt.AlignVCenter
        text: row.label
    }
    Item { Layout.fillWidth: true }
    ComboBox {
        id: box
        objectName: row.objectName + "Box"
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredWidth: row.pickerWidth > 0 ? row.pickerWidth : Math.min(implicitWidth, row.maximumWidth)
        implicitContentWidthPolicy: ComboBox.WidestText
        model: row.entries
        textRole: "text"
        valueRole: "value"
        currentIndex: row.shownIndex
        Accessible.name: row.label
        Accessible.description: displayText
        // An entry may be a drive's name, which the style's own entry would draw as markup.
        delegate: ShortcutMenuItem {
            required property var modelData
            required property int index
            objectName: row.objectName + "Entry"
            width: ListView.view.width
            text: modelData.text
            font.weight: box.currentIndex === index ? Font.DemiBold : Font.Normal
            highlighted: box.highlightedIndex === index
            hoverEnabled: box.hoverEnabled
        }
        onActivated: (index) => {
            row.picked(row.entries[index].value)
            // Shows the setting again, as it now stands.
            currentIndex = Qt.binding(() => row.shownIndex)
        }
        FocusRing { shown: box.visualFocus }
    }
}
