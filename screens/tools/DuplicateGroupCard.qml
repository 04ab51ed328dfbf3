pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui
import Halvery.Tools

// One set of identical files: how many copies of what size, what removing all but
// one would free; opened, each file with "reveal" and "Keep this, trash others".
// The summary line opens and closes it (click, Space or Return).
ListCard {
    id: card

    required property int copies
    required property var bytes
    required property var reclaimableBytes
    required property string firstName
    required property var files
    // The same files as the file system's bytes, in the same order: what is revealed
    // and kept.
    required property var rawFiles
    required property bool expanded
    // A keep-and-trash of this group is running.
    required property bool working
    signal toggled
    signal revealClicked(var rawPath)
    signal keepClicked(string path, var rawPath)

    readonly property string copiesText: qsTr("%1 identical copies, %2 each").arg(copies).arg(Format.bytes(bytes))
    readonly property string reclaimableText: qsTr("%1 reclaimable").arg(Format.bytes(reclaimableBytes))

    radius: 12
    padding: 14

    ColumnLayout {
        spacing: 10

        AbstractButton {
            id: summary
            objectName: "groupSummary"
            Layout.fillWidth: true
            implicitHeight: implicitContentHeight
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.ListItem
            Accessible.name: card.copiesText
            Accessible.description: card.reclaimableText
            Accessible.onPressAction: card.toggled()
            onClicked: card.toggled()
            Keys.onReturnPressed: card.toggled()
            Keys.onEnterPressed: card.toggled()

            background: FocusRing { shown: summary.visualFocus; radius: 8 }
            contentItem: RowLayout {
                spacing: 12
                SymbolIcon {
                    symbol: "doc.on.doc.fill"
                    size: Theme.title2.pixelSize + 4
                    color: Colors.indigo
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    UiText {
                        objectName: "copiesLine"
                        Layout.fillWidth: true
                        text: card.copiesText
                        font.pixelSize: Theme.callout.pixelSize
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        Accessible.ignored: true
                    }
                    UiText {
                        objectName: "firstName"
                        Layout.fillWidth: true
                        text: Format.inlineText(card.firstName)
                        font: Theme.caption
                        color: Theme.secondary
                        elide: Text.ElideMiddle
                    }
                }
                UiText {
                    objectName: "groupReclaimable"
                    text: card.reclaimableText
                    font.pixelSize: Theme.callout.pixelSize
                    font.weight: Font.DemiBold
                    color: Colors.emerald
                    Accessible.ignored: true
                }
                SymbolIcon {
                    Layout.preferredWidth: 14
                    symbol: card.expanded ? "chevron.down" : "chevron.right"
                    size: Theme.caption.pixelSize + 2
                    color: Theme.tertiary
                }
            }
        }

        ColumnLayout {
            objectName: "groupFiles"
            Layout.fillWidth: true
            visible: card.expanded
            spacing: 6
            Rectangle {
                Layout.fillWidth: true
                Layout.bottomMargin: 4
                implicitHeight: 1
                color: Theme.separator
            }
            Repeater {
                model: card.expanded ? card.files : []
                delegate: RowLayout {
                    id: fileRow
                    required property string modelData
                    required property int index
                    readonly property var rawPath: card.rawFiles[index]
                    Layout.fillWidth: true
                    spacing: 8
                    Accessible.role: Accessible.ListItem
                    Accessible.name: Format.displayPath(modelData)

                    SymbolIcon {
                        symbol: "doc"
                        size: Theme.caption.pixelSize + 2
                        color: Theme.tertiary
                    }
                    UiText {
                        objectName: "filePath"
                        Layout.fillWidth: true
                        text: Format.displayPath(fileRow.modelData)
                        font.pixelSize: Theme.caption.pixelSize
                        font.family: "monospace"
                        color: Theme.secondary
                        elide: Text.ElideMiddle
                        Accessible.ignored: true
                    }
                    ExploreIconButton {
                        objectName: "revealFile"
                        symbol: "arrow.up.right.square"
                        help: qsTr("Reveal in %1").arg(Words.fileManager)
                        onClicked: card.revealClicked(fileRow.rawPath)
                    }
                    Button {
                        id: keepButton
                        objectName: "keepButton"
                        text: qsTr("Keep this, trash others")
                        enabled: !card.working
                        font.pixelSize: Theme.caption.pixelSize
                        font.weight: Font.Medium
                        padding: 4
                        leftPadding: 8
                        rightPadding: 8
                        Accessible.name: text + ": " + Format.displayPath(fileRow.modelData)
                        onClicked: card.keepClicked(fileRow.modelData, fileRow.rawPath)
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        FocusRing { shown: keepButton.visualFocus }
                    }
                }
            }
        }
    }
}
