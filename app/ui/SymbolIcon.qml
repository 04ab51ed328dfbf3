import QtQuick
import Halvery.Ui

// One symbol of the program's icon set, drawn from the icon font by ligature.
// `symbol` takes the names the screens use ("sparkles", "gearshape.fill");
// an unknown name draws a neutral glyph (and a test catches it).
Text {
    id: icon
    property string symbol
    property real size: 16

    text: Symbols.ligature(symbol)
    font.family: Symbols.fontFamily
    font.pixelSize: size
    color: Theme.primary
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    Accessible.ignored: true
}
