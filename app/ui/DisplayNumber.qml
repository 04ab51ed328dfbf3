pragma ComponentBehavior: Bound
import QtQuick
import Halvery.Ui

// One large figure, already formatted, with an optional short unit after it on the
// same baseline. Every digit sits in a cell as wide as the font's widest digit, so
// the figure never shifts as its digits change. With `animated` on, each digit that
// changed rolls up into place (the new one from below, the old one out at the top);
// otherwise, or with reduce motion, the new figure shows at once. Screen readers
// meet one static text: the figure and its unit.
//
//     DisplayNumber { value: "12.4"; unit: "GB"; size: 56; weight: Font.Bold; tint: Colors.indigo; animated: true }
Item {
    id: display

    property string value
    // An empty text means no unit.
    property string unit
    property real size: 34
    property int weight: Font.Bold
    property color tint: Theme.primary
    property bool animated: false

    readonly property real unitSize: 0.32 * size
    readonly property bool hasUnit: unit.length > 0
    // The width of a digit's cell: the widest of the ten digits in the figure's font.
    readonly property real digitWidth: {
        let widest = 0
        for (let d = 0; d <= 9; ++d)
            widest = Math.max(widest, advanceOf(String(d)))
        return widest
    }
    // True while a digit is still rolling into place.
    readonly property bool rolling: {
        const cells = figure.children
        for (let i = 0; i < cells.length; ++i)
            if (cells[i].settled === false)
                return true
        return false
    }

    // The figure the cells show, and the one shown before it (what changed rolls).
    property string shown
    property string before
    property bool rollNext: false
    property bool ready: false

    // A character's advance in the figure's font (reading the font makes bindings
    // follow a change of size or weight).
    function advanceOf(character) {
        return metrics.font.pixelSize > 0 ? metrics.advanceWidth(character) : 0
    }

    // The figure's font, and the height of its line.
    readonly property font figureFont: probe.font
    readonly property real lineHeight: probe.implicitHeight

    implicitWidth: figure.width + (hasUnit ? 8 + unitText.implicitWidth : 0)
    implicitHeight: lineHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: hasUnit ? value + " " + unit : value

    Component.onCompleted: {
        before = value
        shown = value
        ready = true
    }
    onValueChanged: {
        if (!ready)
            return
        before = shown
        rollNext = animated && !Motion.reduceMotion
        shown = value
    }

    FontMetrics {
        id: metrics
        font: display.figureFont
    }
    // Measures the line: its height and where its baseline lies.
    Text {
        id: probe
        visible: false
        text: "0"
        font.pixelSize: display.size
        font.weight: display.weight
        Accessible.ignored: true
    }

    Row {
        id: figure
        objectName: "displayNumberValue"
        readonly property string text: display.shown
        height: display.lineHeight
        baselineOffset: probe.baselineOffset

        Repeater {
            model: display.shown.split("")
            delegate: Item {
                id: cell
                objectName: "displayNumberCell"
                required property string modelData
                required property int index
                readonly property string character: modelData
                readonly property bool isDigit: character >= "0" && character <= "9"
                // The character at the same place, counted from the end, in the figure before.
                readonly property string previous: {
                    const fromEnd = display.shown.length - 1 - index
                    const at = display.before.length - 1 - fromEnd
                    return at >= 0 ? display.before.charAt(at) : ""
                }
                // 0 = the previous character in place, 1 = this one in place.
                property real progress: 1
                readonly property bool settled: progress === 1

                width: cell.isDigit ? display.digitWidth : display.advanceOf(cell.character)
                height: display.lineHeight
                clip: !cell.settled

                Behavior on progress {
                    id: roll
                    enabled: false
                    Spring { response: 0.4; dampingFraction: 0.85 }
                }
                Component.onCompleted: {
                    if (!display.rollNext || cell.previous === cell.character)
                        return
                    cell.progress = 0
                    roll.enabled = true
                    cell.progress = 1
                }

                Text {
                    objectName: "displayNumberOutgoing"
                    visible: !cell.settled && cell.previous !== ""
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: cell.previous
                    color: display.tint
                    font: display.figureFont
                    y: -cell.progress * cell.height
                    opacity: 1 - Math.min(1, Math.max(0, cell.progress))
                    Accessible.ignored: true
                }
                Text {
                    objectName: "displayNumberIncoming"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: cell.character
                    color: display.tint
                    font: display.figureFont
                    y: (1 - cell.progress) * cell.height
                    opacity: Math.min(1, Math.max(0, cell.progress))
                    Accessible.ignored: true
                }
            }
        }
    }

    Text {
        id: unitText
        objectName: "displayNumberUnit"
        visible: display.hasUnit
        text: display.unit
        textFormat: Text.PlainText
        color: Theme.secondary
        font.pixelSize: display.unitSize
        font.weight: Font.Medium
        anchors.left: figure.right
        anchors.leftMargin: 8
        anchors.baseline: figure.baseline
        Accessible.ignored: true
    }
}
