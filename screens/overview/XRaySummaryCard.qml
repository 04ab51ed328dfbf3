pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Halvery.Ui

// The X-Ray's total: the decoded figure and when it was scanned, a bar of one
// segment per slice, each as wide as its share of the total (at least 3 points,
// so a bar with many small slices runs past the card's edge and is cut there),
// and a legend of the four largest slices.
GlassCard {
    id: card

    required property var slices       // the X-Ray's slice model
    required property real totalBytes
    required property date lastScanAt  // invalid when never scanned

    // "" when never scanned.
    readonly property string scannedWhen: Format.relativeDateAt(lastScanAt, RelativeClock.now, Format.Named)

    cornerRadius: 18
    padding: 22
    tint: null

    // A segment's width on a bar `barWidth` wide.
    function segmentWidth(bytes, barWidth) {
        return Math.max(barWidth * (bytes / Math.max(totalBytes, 1)), 3)
    }

    ColumnLayout {
        spacing: 14

        RowLayout {
            spacing: 12
            UiText {
                id: total
                objectName: "xrayTotal"
                Layout.alignment: Qt.AlignBaseline
                text: Format.bytes(card.totalBytes)
                font.pixelSize: 44
                font.bold: true
            }
            ColumnLayout {
                // "decoded" sits on the figure's baseline.
                Layout.alignment: Qt.AlignBaseline
                baselineOffset: decoded.y + decoded.baselineOffset
                spacing: 0
                UiText {
                    id: decoded
                    text: qsTr("decoded")
                    font.pixelSize: Theme.subheadline.pixelSize
                    font.weight: Font.Medium
                    color: Theme.secondary
                }
                UiText {
                    objectName: "xrayScannedAt"
                    visible: card.scannedWhen !== ""
                    text: qsTr("scanned %1").arg(card.scannedWhen)
                    font: Theme.caption
                    color: Theme.tertiary
                }
            }
            Item { Layout.fillWidth: true }
        }

        Item {
            id: bar
            objectName: "xrayBar"
            Layout.fillWidth: true
            implicitHeight: 10
            clip: true
            Accessible.ignored: true

            Row {
                objectName: "xrayBarSegments"
                spacing: 2
                Repeater {
                    model: card.slices
                    delegate: Rectangle {
                        required property string key
                        required property real bytes
                        required property color tint
                        objectName: "segment:" + key
                        width: card.segmentWidth(bytes, bar.width)
                        height: 10
                        radius: 2
                        color: tint
                    }
                }
            }
        }

        RowLayout {
            objectName: "xrayLegend"
            spacing: 14
            Repeater {
                model: card.slices
                delegate: RowLayout {
                    id: entry
                    required property int index
                    required property string key
                    required property string name
                    required property color tint
                    objectName: "legend:" + key
                    // The four largest, as the list is largest first.
                    visible: index < 4
                    spacing: 5
                    Rectangle {
                        implicitWidth: 7
                        implicitHeight: 7
                        radius: 3.5
                        color: entry.tint
                    }
                    UiText {
                        text: entry.name
                        font: Theme.caption
                        color: Theme.secondary
                    }
                }
            }
            Item { Layout.fillWidth: true }
        }
    }
}
