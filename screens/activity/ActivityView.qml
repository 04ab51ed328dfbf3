import QtQuick
import QtQuick.Layouts
import Halvery
import Halvery.Ui
import Halvery.Activity

// The Activity section: a pill bar with its two tabs, Moves and History, over the
// chosen tab. It owns only the choice, which starts on Moves; every switch builds the
// chosen tab afresh, so the other one's state (and the services it made) goes.
Item {
    id: root
    objectName: "activityView"

    // The chosen tab: 0 Moves, 1 History, in the order of `tabs`.
    property int subTab: 0
    readonly property var tabs: [
        { title: qsTr("Moves"), symbol: "externaldrive.connected.to.line.below" },
        { title: qsTr("History"), symbol: "clock.arrow.circlepath" }
    ]

    AnimatedBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PillBar {
            objectName: "activityTabs"
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.topMargin: 16
            Layout.bottomMargin: 8
            focus: true
            tabs: root.tabs
            current: root.subTab
            onChosen: index => root.subTab = index
        }

        Loader {
            id: content
            objectName: "activityContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: root.subTab === 0 ? movesTab : historyTab
            onLoaded: if (!Motion.reduceMotion) fadeIn.restart()
            NumberAnimation {
                id: fadeIn
                target: content
                property: "opacity"
                from: 0
                to: 1
                duration: 220
                easing.type: Easing.InOutQuad
            }
        }
    }

    Component {
        id: movesTab
        MovesView {
            services: App
        }
    }
    Component {
        id: historyTab
        HistoryView {
            services: App
        }
    }
}
