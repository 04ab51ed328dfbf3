import QtQuick
import QtQuick.Layouts
import Halvery.Ui
import Halvery.Tools

// The Explore section: a strip of four pills and, below it, the chosen tab's screen.
// Only that screen exists: choosing another tab discards it with everything it held
// (a tab's own scan or index goes on until it ends, then goes too), and coming back
// builds it afresh. A new section always starts on Big Files.
Item {
    id: explore
    objectName: "exploreView"

    // The tabs, in order; `subTab` is the chosen one's index.
    readonly property var tabs: [
        { title: qsTr("Big Files"), symbol: "doc.text.magnifyingglass" },
        { title: qsTr("Apps"), symbol: "app.badge" },
        { title: qsTr("Duplicates"), symbol: "doc.on.doc" },
        { title: qsTr("Search"), symbol: "magnifyingglass" }
    ]
    property int subTab: 0

    AnimatedBackground { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PillBar {
            objectName: "explorePills"
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.topMargin: 16
            Layout.bottomMargin: 8
            focus: true
            tabs: explore.tabs
            current: explore.subTab
            onChosen: index => explore.subTab = index
        }

        Loader {
            id: tab
            objectName: "exploreTab"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: [bigFiles, apps, duplicates, search][explore.subTab]
            // Each new tab fades in.
            onLoaded: if (!Motion.reduceMotion) fadeIn.restart()
            NumberAnimation {
                id: fadeIn
                target: tab
                property: "opacity"
                from: 0
                to: 1
                duration: 220
                easing.type: Easing.InOutQuad
            }
        }
    }

    Component { id: bigFiles; BigFilesView {} }
    Component { id: apps; AppsView {} }
    Component { id: duplicates; DuplicatesView {} }
    Component { id: search; SearchView {} }
}
