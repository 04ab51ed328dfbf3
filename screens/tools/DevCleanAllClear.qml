import QtQuick
import QtQuick.Layouts
import Halvery.Ui

// A card's line for "nothing to clean here": a green seal and the message.
//
//     DevCleanAllClear { message: qsTr("Docker isn't installed on this computer.") }
RowLayout {
    id: line

    property string message

    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: Format.inlineText(message)

    SymbolIcon {
        symbol: "checkmark.seal.fill"
        size: 16
        color: Colors.emerald
    }
    UiText {
        objectName: "allClearMessage"
        Layout.fillWidth: true
        text: Format.inlineText(line.message)
        font: Theme.callout
        color: Theme.secondary
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
}
