import QtQuick
import QtQuick.Layouts
import Halvery.Ui

// The outcome of work on one item, under the item: a green check or a red warning
// sign, then the message (caption, secondary unless `textColor` says otherwise: a
// warning that must be read takes a colour that stands out enough from the page).
//
//     OutcomeLine { visible: hasResult; success: resultSuccess; message: resultMessage }
RowLayout {
    id: line

    property bool success: true
    property string message
    property color textColor: Theme.secondary
    // The message as shown: names in it can neither break its line nor turn it around.
    readonly property string shownMessage: Format.inlineText(message)

    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: shownMessage

    SymbolIcon {
        symbol: line.success ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
        size: 12
        color: line.success ? Colors.emerald : Colors.rose
    }
    UiText {
        objectName: "outcomeMessage"
        Layout.fillWidth: true
        text: line.shownMessage
        // Messages name paths and files: never read as markup.
        textFormat: Text.PlainText
        font: Theme.caption
        color: line.textColor
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
}
