import QtQuick
import QtQuick.Layouts
import Halvery.Ui
import Halvery.Activity

// One folder worth offloading: its kind, name, when it was last used, where it is,
// its size and "Move…".
HoverLift {
    id: row

    required property string key
    required property string displayName
    required property string category
    required property date lastUsed
    required property real bytes
    signal moveRequested()

    readonly property string symbol: ({
        "iPhone backup": "iphone.gen3",
        "Xcode archives": "shippingbox",
        "Movies": "film",
        "Music": "music.note",
        "Pictures": "photo",
        "Downloads": "arrow.down.circle",
        "Desktop": "menubar.dock.rectangle"
    })[category] ?? "folder"
    readonly property bool hasLastUsed: !isNaN(lastUsed.getTime())
    readonly property string shownName: Format.inlineText(displayName)

    objectName: "offloadRow:" + displayName
    liftBy: 1

    ListCard {
        radius: 12
        padding: 12

        RowLayout {
            spacing: 12
            Accessible.role: Accessible.ListItem
            Accessible.name: row.shownName

            Rectangle {
                implicitWidth: 36
                implicitHeight: 36
                radius: 18
                color: Theme.withAlpha(Colors.indigo, 0.14)
                SymbolIcon {
                    objectName: "offloadSymbol"
                    anchors.centerIn: parent
                    symbol: row.symbol
                    size: Theme.callout.pixelSize + 4
                    color: Colors.indigo
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                UiText {
                    Layout.fillWidth: true
                    text: row.shownName
                    font.pixelSize: Theme.callout.pixelSize
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                UiText {
                    objectName: "offloadMeta"
                    text: row.hasLastUsed
                          ? qsTr("%1 · last used %2").arg(row.category).arg(Format.relativeDateAt(row.lastUsed, RelativeClock.now, Format.Abbreviated))
                          : row.category
                    font: Theme.caption
                    color: Theme.secondary
                }
                UiText {
                    Layout.fillWidth: true
                    text: Format.displayPath(row.key)
                    font.pixelSize: Theme.caption2.pixelSize
                    font.family: ActivityStyle.monospace
                    color: Theme.tertiary
                    elide: Text.ElideMiddle
                }
            }
            UiText {
                text: Format.bytes(row.bytes)
                font.pixelSize: Theme.callout.pixelSize
                font.bold: true
            }
            SymbolButton {
                objectName: "offloadMove"
                symbol: "externaldrive.badge.plus"
                text: qsTr("Move…")
                Accessible.name: qsTr("Move %1…").arg(row.shownName)
                onClicked: row.moveRequested()
            }
        }
    }
}
