import QtQuick
import QtQuick.Controls
import Halvery.Ui

// A tool tip that draws its text as written, where the style's own would draw markup
// in a name or a path. Put it inside the item it explains.
//
//     UiText { text: Format.displayPath(url); HoverHandler { id: hover }
//              PlainToolTip { visible: hover.hovered; text: Format.inlineText(url) } }
ToolTip {
    id: tip

    delay: 600
    contentItem: Text {
        objectName: "toolTipText"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
