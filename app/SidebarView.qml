pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery
import Halvery.Ui

// The leading column of the full window: the brand header, the seven sections and
// the disk gauge. Choosing a row reports its section; the window owns `selection`.
// From the keyboard: Tab reaches the list, the arrows, Home and End move through
// the sections, and the section under the focus is shown at once.
Rectangle {
    id: sidebar
    objectName: "sidebar"

    required property int selection
    required property bool isScanning
    required property real totalCapacity
    required property real totalUsed
    required property real totalFree
    signal chosen(int section)

    function choose(section) {
        if (Sections.title(section) !== "" && section !== selection)
            chosen(section)
    }

    implicitWidth: 240
    color: Theme.sidebarBackground

    // On a screen too short for the whole column, it scrolls rather than lose its foot.
    Flickable {
        id: scroller
        objectName: "sidebarScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
    }

    ColumnLayout {
        id: column
        parent: scroller.contentItem
        width: scroller.width
        height: Math.max(scroller.height, implicitHeight)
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
                isScanning: sidebar.isScanning
            }
            ColumnLayout {
                spacing: 0
                UiText {
                    text: "Halvery"
                    font: Theme.headline
                }
                UiText {
                    text: qsTr("Storage, made obvious")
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
            activeFocusOnTab: true
            keyNavigationEnabled: false
            spacing: 2
            model: Sections.all
            currentIndex: sidebar.selection

            Accessible.role: Accessible.List
            Accessible.name: qsTr("Sections")

            Keys.onUpPressed: sidebar.choose(Sections.previous(sidebar.selection))
            Keys.onDownPressed: sidebar.choose(Sections.next(sidebar.selection))
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Home) {
                    sidebar.choose(Sections.Overview)
                    event.accepted = true
                } else if (event.key === Qt.Key_End) {
                    sidebar.choose(Sections.Settings)
                    event.accepted = true
                }
            }

            delegate: Item {
                id: row
                required property var modelData
                readonly property bool selected: modelData.section === sidebar.selection

                objectName: "sidebarRow:" + modelData.title
                width: ListView.view.width
                height: 30

                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.title
                Accessible.selectable: true
                Accessible.selected: selected
                Accessible.focusable: true
                Accessible.focused: selected && list.activeFocus
                Accessible.onPressAction: sidebar.choose(modelData.section)

                Rectangle {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    radius: 6
                    color: row.selected ? Theme.withAlpha(Colors.indigo, 0.16)
                                        : hover.hovered ? Theme.withAlpha(Theme.primary, 0.05) : "transparent"
                    FocusRing {
                        objectName: "sidebarFocusRing"
                        anchors.margins: 0
                        shown: row.selected && list.activeFocus
                    }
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
                        // The row itself carries the name for screen readers.
                        text: row.modelData.title
                        font: Theme.body
                        color: Theme.primary
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.ignored: true
                    }
                }
                HoverHandler { id: hover }
                TapHandler {
                    onTapped: {
                        list.forceActiveFocus(Qt.MouseFocusReason)
                        sidebar.choose(row.modelData.section)
                    }
                }
            }
        }

        // Pushes the gauge to the foot of the column.
        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 8
        }

        DiskUsageMini {
            Layout.fillWidth: true
            Layout.margins: 14
            capacity: sidebar.totalCapacity
            used: sidebar.totalUsed
            free: sidebar.totalFree
        }
    }
}
