import QtQuick
import Halvery
import QtQuick.Layouts
import Halvery.Ui

// The leading column of the full window: the brand header, the seven sections and
// the disk gauge. Choosing a row reports its section; the window owns `selection`.
Rectangle {
    id: sidebar
    objectName: "sidebar"

    // The selected section's title.
    property string selection: Sections.first
    signal chosen(string section)

    function choose(section) {
        if (Sections.isSection(section))
            chosen(section)
    }

    implicitWidth: 240
    color: Theme.sidebarBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "brandHeader"
            Layout.fillWidth: true
            Layout.margins: 18
            spacing: 10
            HalveryMark {
                objectName: "sidebarMark"
                Layout.preferredWidth: 26
                Layout.preferredHeight: 26
                isScanning: App.scanner.isScanning
            }
            ColumnLayout {
                spacing: 0
                Text {
                    text: "Halvery"
                    font: Theme.headline
                    color: Theme.primary
                }
                Text {
                    text: "Storage, made obvious"
                    font: Theme.caption
                    color: Theme.secondary
                }
            }
            Item { Layout.fillWidth: true }
        }

        ListView {
            id: list
            objectName: "sectionList"
            Layout.fillWidth: true
            Layout.preferredHeight: contentHeight
            interactive: false
            focus: true
            spacing: 2
            model: Sections.all
            currentIndex: Sections.all.findIndex(s => s.title === sidebar.selection)
            Keys.onUpPressed: if (currentIndex > 0) sidebar.choose(Sections.all[currentIndex - 1].title)
            Keys.onDownPressed: if (currentIndex < count - 1) sidebar.choose(Sections.all[currentIndex + 1].title)

            delegate: Item {
                id: row
                required property var modelData
                readonly property bool selected: modelData.title === sidebar.selection

                objectName: "sidebarRow:" + modelData.title
                width: ListView.view.width
                height: 30

                Rectangle {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    radius: 6
                    color: row.selected ? Theme.withAlpha(Colors.indigo, 0.16)
                                        : hover.hovered ? Theme.withAlpha(Theme.primary, 0.05) : "transparent"
                }
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    SymbolIcon {
                        symbol: row.modelData.symbol
                        size: 16
                        color: row.selected ? Colors.indigo : Theme.secondary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: row.modelData.title
                        font: Theme.body
                        color: Theme.primary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                HoverHandler { id: hover }
                TapHandler {
                    onTapped: {
                        list.forceActiveFocus()
                        sidebar.choose(row.modelData.title)
                    }
                }
            }
        }

        // Pushes the gauge to the foot of the column.
        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 8
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 14
            spacing: 10
            DiskUsageMini {
                Layout.fillWidth: true
            }
        }
    }
}
