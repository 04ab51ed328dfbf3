pragma ComponentBehavior: Bound
import QtQuick
import Halvery.Ui

// The pill-shaped tab bar of a section with tabs. `tabs` lists { title, symbol } in
// order; `current` is the chosen tab's index, which the section owns; `chosen(index)`
// reports a click or a key. The brand-gradient highlight travels from pill to pill.
// From the keyboard: Tab reaches the bar, Left and Right choose.
//
//     PillBar { tabs: [{ title: qsTr("History"), symbol: "clock.arrow.circlepath" }, …]; current: view.tab; onChosen: i => view.tab = i }
FocusScope {
    id: bar

    property var tabs: []
    property int current: 0
    signal chosen(int index)

    function choose(index) {
        if (index >= 0 && index < tabs.length && index !== current)
            chosen(index)
    }

    activeFocusOnTab: true
    implicitWidth: pills.implicitWidth + 10
    implicitHeight: pills.implicitHeight + 10
    Accessible.role: Accessible.PageTabList
    Accessible.name: qsTr("Tabs")

    Keys.onLeftPressed: choose(current - 1)
    Keys.onRightPressed: choose(current + 1)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.material
        border.width: 1
        border.color: Theme.withAlpha(Theme.primary, 0.06)
    }

    // The highlight under the chosen pill, sliding between pills.
    Rectangle {
        id: highlight
        readonly property Item target: pills.children.length > bar.current ? pills.children[bar.current] : null
        x: target ? pills.x + target.x : 0
        y: target ? pills.y + target.y : 0
        width: target ? target.width : 0
        height: target ? target.height : 0
        radius: 8
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Colors.indigo }
            GradientStop { position: 1; color: Colors.violet }
        }
        Behavior on x { enabled: !Motion.reduceMotion; Spring { response: 0.35; dampingFraction: 0.85 } }
        Behavior on width { enabled: !Motion.reduceMotion; Spring { response: 0.35; dampingFraction: 0.85 } }
        FocusRing { shown: bar.activeFocus }
    }

    Row {
        id: pills
        x: 5
        y: 5
        spacing: 6
        Repeater {
            model: bar.tabs
            delegate: Item {
                id: pill
                required property var modelData
                required property int index
                readonly property bool selected: index === bar.current
                objectName: "pill:" + modelData.title
                implicitWidth: label.implicitWidth + 28
                implicitHeight: label.implicitHeight + 14
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.title
                // The bar takes the focus; the arrows choose among its pills.
                Accessible.focusable: false
                Accessible.selectable: true
                Accessible.selected: selected
                Accessible.onPressAction: bar.choose(index)

                Row {
                    id: label
                    anchors.centerIn: parent
                    spacing: 6
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: pill.modelData.symbol
                        size: Theme.caption.pixelSize + 2
                        color: pill.selected ? "white" : Theme.primary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: pill.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.callout.pixelSize
                        font.weight: Font.Medium
                        color: pill.selected ? "white" : Theme.primary
                        Accessible.ignored: true
                    }
                }
                TapHandler {
                    onTapped: {
                        bar.forceActiveFocus(Qt.MouseFocusReason)
                        bar.choose(pill.index)
                    }
                }
            }
        }
    }
}
