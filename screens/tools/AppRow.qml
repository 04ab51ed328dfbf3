pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui
import Halvery.Tools

// One app in the Apps tab: its name, identifier and number of locations, its total
// size and what of it is reclaimable; opened, every location it owns. The summary
// line opens and closes it (click, Space or Return).
ListCard {
    id: app

    required property string displayName
    required property bool hasBundleIdentifier
    required property string bundleIdentifier
    required property var totalBytes
    required property var reclaimableBytes
    required property var locations
    required property bool expanded
    signal toggled
    // `rawPath`: the location's path as the file system's bytes.
    signal revealClicked(var rawPath)

    radius: 12
    padding: 14

    ColumnLayout {
        spacing: 12

        AbstractButton {
            id: summary
            objectName: "appSummary"
            Layout.fillWidth: true
            implicitHeight: implicitContentHeight
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.ListItem
            Accessible.name: Format.inlineText(app.displayName)
            Accessible.description: Format.bytes(app.totalBytes)
            Accessible.onPressAction: app.toggled()
            onClicked: app.toggled()
            Keys.onReturnPressed: app.toggled()
            Keys.onEnterPressed: app.toggled()

            background: FocusRing { shown: summary.visualFocus; radius: 8 }
            contentItem: RowLayout {
                spacing: 12

                // The desktop shows no icon of its own for an app bundle here.
                Rectangle {
                    implicitWidth: 36
                    implicitHeight: 36
                    radius: 8
                    color: Theme.withAlpha(Colors.indigo, 0.15)
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: "app.fill"
                        size: 20
                        color: Colors.indigo
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    UiText {
                        objectName: "appName"
                        Layout.fillWidth: true
                        text: Format.inlineText(app.displayName)
                        font.pixelSize: Theme.callout.pixelSize
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        UiText {
                            objectName: "appBundleId"
                            visible: app.hasBundleIdentifier
                            text: Format.inlineText(app.bundleIdentifier)
                            font.pixelSize: Theme.caption2.pixelSize
                            font.family: "monospace"
                            color: Theme.tertiary
                            elide: Text.ElideRight
                            Layout.maximumWidth: 320
                        }
                        UiText {
                            text: "·"
                            font: Theme.caption
                            color: Theme.secondary
                            Accessible.ignored: true
                        }
                        UiText {
                            objectName: "locationCount"
                            text: app.locations.length === 1 ? qsTr("%1 location").arg(app.locations.length)
                                                             : qsTr("%1 locations").arg(app.locations.length)
                            font: Theme.caption
                            color: Theme.secondary
                        }
                    }
                }
                ColumnLayout {
                    spacing: 2
                    UiText {
                        objectName: "appTotal"
                        Layout.alignment: Qt.AlignRight
                        text: Format.bytes(app.totalBytes)
                        font.pixelSize: Theme.callout.pixelSize
                        font.weight: Font.DemiBold
                    }
                    UiText {
                        objectName: "appReclaimable"
                        Layout.alignment: Qt.AlignRight
                        visible: app.reclaimableBytes >= 1
                        text: qsTr("%1 reclaimable").arg(Format.bytes(app.reclaimableBytes))
                        font.pixelSize: Theme.caption2.pixelSize
                        color: Colors.emerald
                    }
                }
                SymbolIcon {
                    Layout.preferredWidth: 14
                    symbol: app.expanded ? "chevron.down" : "chevron.right"
                    size: Theme.caption.pixelSize + 2
                    color: Theme.tertiary
                }
            }
        }

        ColumnLayout {
            objectName: "appLocations"
            Layout.fillWidth: true
            visible: app.expanded
            spacing: 6
            Rectangle {
                Layout.fillWidth: true
                Layout.bottomMargin: 6
                implicitHeight: 1
                color: Theme.separator
            }
            Repeater {
                model: app.expanded ? app.locations : []
                delegate: AppLocationRow {
                    required property var modelData
                    Layout.fillWidth: true
                    location: modelData
                    onRevealClicked: app.revealClicked(modelData.rawPath)
                }
            }
        }
    }
}
