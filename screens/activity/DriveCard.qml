import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvery.Ui
import Halvery.Activity

// One mounted drive in the move sheet: its name, format and space, and at most one
// warning (why it can't be used, or that the item doesn't fit). Only a drive that
// can take the item can be chosen: a click, Space or Return chooses it. The chosen
// card has a rim in the brand gradient and a check mark; keyboard focus is a neutral
// ring outside the card, so a focused card never looks chosen.
T.Control {
    id: card

    required property string key
    required property string name
    required property string fileSystem
    required property real freeBytes
    required property real totalBytes
    required property bool isSupported
    required property string unsupportedReason
    // Set by the sheet.
    property real itemBytes: 0
    property bool selected: false
    signal chosen()

    // As drawn and read out: the name and format come from the drive and the mount table.
    readonly property string shownName: Format.inlineText(name)
    readonly property bool fits: freeBytes >= itemBytes
    readonly property bool usable: isSupported && fits
    readonly property string warning: !isSupported && unsupportedReason !== "" ? Format.inlineText(unsupportedReason)
                                    : !fits ? qsTr("Not enough free space — needs %1").arg(Format.bytes(itemBytes))
                                    : ""

    function choose() {
        if (usable)
            chosen()
    }

    objectName: "driveCard:" + name
    implicitHeight: content.implicitHeight + 24
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.RadioButton
    Accessible.name: shownName
    Accessible.description: warning
    Accessible.checkable: usable
    Accessible.checked: selected
    Accessible.onPressAction: choose()
    Keys.onSpacePressed: choose()
    Keys.onReturnPressed: choose()
    Keys.onEnterPressed: choose()

    // Everything but the focus ring: a drive that can't take the item is faded, while
    // its focus ring stays as clear as on any other card.
    Item {
        objectName: "driveCardBody"
        anchors.fill: parent
        opacity: card.usable ? 1 : 0.5

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(1, 1, 1, 0.9)
            border.width: card.selected ? 0 : 1
            border.color: Theme.withAlpha(Theme.primary, 0.08)
        }
        // The chosen card's rim: the brand gradient, indigo at the top leading corner
        // to violet at the bottom trailing one, 2 points wide inside the edge.
        GradientRim {
            objectName: "driveSelectionRim"
            visible: card.selected
            radius: 10
            lineWidth: 2
            diagonal: true
            startColor: Colors.indigo
            endColor: Colors.violet
        }
        // A click takes the focus as a click does: without the keyboard's ring.
        TapHandler {
            onTapped: {
                card.forceActiveFocus(Qt.MouseFocusReason)
                card.choose()
            }
        }

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            SymbolIcon {
                Layout.preferredWidth: 30
                symbol: "externaldrive.fill"
                size: Theme.title3.pixelSize + 6
                color: card.usable ? Colors.indigo : Theme.secondary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                UiText {
                    Layout.fillWidth: true
                    text: card.shownName
                    font.pixelSize: Theme.callout.pixelSize
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                }
                UiText {
                    objectName: "driveSpace"
                    Layout.fillWidth: true
                    text: qsTr("%1 · %2 free of %3").arg(Format.inlineText(card.fileSystem)).arg(Format.bytes(card.freeBytes)).arg(Format.bytes(card.totalBytes))
                    font: Theme.caption
                    color: Theme.secondary
                    elide: Text.ElideRight
                }
                UiText {
                    objectName: "driveWarning"
                    Layout.fillWidth: true
                    visible: card.warning !== ""
                    text: card.warning
                    font: Theme.caption2
                    color: Colors.rose
                    wrapMode: Text.Wrap
                }
            }
            SymbolIcon {
                visible: card.selected
                symbol: "checkmark.circle.fill"
                size: 18
                color: Colors.indigo
            }
        }
    }
    // Keyboard focus: the shared two-tone ring outside the card, unlike the chosen
    // card's coloured rim inside its edge.
    FocusRing {
        objectName: "driveFocusRing"
        shown: card.visualFocus
        radius: 12
    }
}
