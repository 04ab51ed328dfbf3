import QtQuick
import QtQuick.Controls
import Halvery.Ui

// A setting that is on or off: its label at the leading edge, the switch at the
// trailing edge. It shows `checked` as given and says `flipped(on)` when the user
// turns it, so the setting stays the one source of its state. Space and Return turn it.
//
//     SettingsToggle { text: qsTr("Animations"); isOn: settings.animationsEnabled; onFlipped: (on) => settings.animationsEnabled = on }
Switch {
    id: toggle

    required property bool isOn
    signal flipped(bool on)

    checked: isOn
    padding: 0
    spacing: 12
    Accessible.name: text

    function flip() {
        flipped(!isOn)
        // The shown state follows the setting again, whatever the click did to it.
        checked = Qt.binding(() => toggle.isOn)
    }
    onToggled: flip()
    Keys.onReturnPressed: flip()
    Keys.onEnterPressed: flip()

    indicator: Rectangle {
        x: toggle.width - width - toggle.rightPadding
        y: toggle.topPadding + (toggle.availableHeight - height) / 2
        implicitWidth: 34
        implicitHeight: 20
        radius: height / 2
        color: toggle.checked ? Colors.indigo : Theme.quaternary
        border.width: toggle.checked ? 0 : 1
        border.color: Theme.separator
        opacity: toggle.enabled ? 1 : 0.45
        Rectangle {
            x: toggle.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: parent.height - 4
            height: width
            radius: width / 2
            color: "white"
            border.width: 1
            border.color: Theme.withAlpha("black", 0.08)
            Behavior on x {
                enabled: !Motion.reduceMotion
                NumberAnimation { duration: 120 }
            }
        }
        FocusRing { shown: toggle.visualFocus; radius: parent.radius + 2 }
    }
    contentItem: UiText {
        text: toggle.text
        rightPadding: toggle.indicator ? toggle.indicator.width + toggle.spacing : 0
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
}
