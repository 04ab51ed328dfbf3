import QtQuick
import QtQuick.Layouts
import Halvery.Ui

// One statistic: its value (title-2, bold, in a palette colour)
// over its label (caption, secondary). Figures in a row stand between FigureDividers.
//
//     RowLayout { Figure { value: "12"; label: qsTr("Moved"); color: Colors.indigo } FigureDivider {} … }
ColumnLayout {
    id: figure

    property string value
    property string label
    property color color: Theme.primary

    spacing: 2
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    UiText {
        objectName: "figureValue"
        text: figure.value
        font.pixelSize: Theme.title2.pixelSize
        font.bold: true
        color: figure.color
        Accessible.ignored: true
    }
    UiText {
        objectName: "figureLabel"
        text: figure.label
        font: Theme.caption
        color: Theme.secondary
        Accessible.ignored: true
    }
}
