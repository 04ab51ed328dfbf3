import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui

// The action of one Dev Clean item ("Delete", "Prune", "Remove"): a small bordered
// button. While its item is being worked on it shows a small spinner before its
// label and is disabled. Space and Return press it.
//
//     DevCleanButton { text: qsTr("Prune"); working: dockerWorking; onClicked: … }
Button {
    id: button

    property bool working: false
    // What the button does, for screen readers: the label alone repeats on every row.
    property string accessibleName: text

    enabled: !working
    focusPolicy: Qt.StrongFocus
    topPadding: 4
    bottomPadding: 4
    leftPadding: 10
    rightPadding: 10

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Keys.onReturnPressed: if (enabled) button.clicked()
    Keys.onEnterPressed: if (enabled) button.clicked()

    contentItem: RowLayout {
        spacing: 4
        BusyIndicator {
            objectName: "buttonSpinner"
            visible: button.working
            running: visible
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
            padding: 0
        }
        Text {
            text: button.text
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption.pixelSize
            font.weight: Font.DemiBold
            color: button.enabled ? Theme.primary : Theme.tertiary
            Accessible.ignored: true
        }
    }

    background: Rectangle {
        implicitHeight: 22
        radius: 6
        color: button.down ? Theme.withAlpha(Theme.primary, 0.12)
                           : button.hovered && button.enabled ? Theme.withAlpha(Theme.primary, 0.07)
                                                               : Theme.withAlpha(Theme.primary, 0.035)
        border.width: 1
        border.color: Theme.withAlpha(Theme.primary, button.enabled ? 0.2 : 0.1)
        FocusRing { shown: button.visualFocus }
    }
}
