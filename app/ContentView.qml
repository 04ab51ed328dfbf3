import QtQuick
import QtQuick.Controls
import Halvery
import Halvery.Ui

// The root of the main window. It shows the one-button easy screen when the
// interface mode is exactly "simple" (once that screen is built), and otherwise the
// sidebar beside the screen of the selected section. It refreshes the volume
// figures when first shown and presents the welcome tour whenever the onboarding
// state asks for it.
Item {
    id: root
    objectName: "contentView"

    // The selected section; every new window starts on Overview.
    property int selection: Sections.Overview
    readonly property bool simple: App.settings.interfaceMode === "simple" && Screens.hasEasyScreen

    implicitWidth: 980
    implicitHeight: 640

    Loader {
        objectName: "easyForm"
        anchors.fill: parent
        active: root.simple
        focus: active
        source: Screens.easyScreen
    }

    // The full form stays made while the easy form shows, so the sidebar keeps its
    // place; its section screen does not.
    SplitView {
        objectName: "fullForm"
        anchors.fill: parent
        visible: !root.simple
        focus: visible
        orientation: Qt.Horizontal
        handle: Rectangle {
            implicitWidth: 1
            color: Theme.separator
        }

        SidebarView {
            SplitView.minimumWidth: 220
            SplitView.preferredWidth: 240
            focus: true
            selection: root.selection
            isScanning: App.scanner.isScanning
            totalCapacity: App.scanner.totalCapacity
            totalUsed: App.scanner.totalUsed
            totalFree: App.scanner.totalFree
            onChosen: section => root.selection = section
        }

        Item {
            objectName: "detail"
            SplitView.fillWidth: true
            clip: true

            // Each screen is made anew whenever its section is chosen.
            Loader {
                objectName: "sectionScreen"
                anchors.fill: parent
                active: !root.simple
                readonly property int section: root.selection
                onSectionChanged: load()
                onActiveChanged: load()
                Component.onCompleted: load()
                function load() {
                    if (!active)
                        return
                    if (Screens.isBuilt(section))
                        setSource(Screens.forSection(section))
                    else
                        setSource(Screens.placeholder, { title: Sections.title(section) })
                }
            }
        }
    }

    // The tour, over either form. Escape closes it and leaves the tour unfinished.
    Sheet {
        id: tourSheet
        objectName: "tourSheet"
        title: qsTr("Welcome Tour")
        padding: 0
        implicitWidth: 640
        implicitHeight: 540
        onClosed: App.onboarding.isShowing = false

        // The tour is made anew each time the sheet opens.
        Loader {
            objectName: "tourContent"
            width: tourSheet.availableWidth
            height: tourSheet.availableHeight
            active: tourSheet.visible && Screens.hasTour
            focus: true
            source: Screens.tour
        }
        SectionPlaceholder {
            width: tourSheet.availableWidth
            height: tourSheet.availableHeight
            visible: !Screens.hasTour
            title: tourSheet.title
        }
    }

    function showTourIfAsked() {
        if (App.onboarding.isShowing)
            tourSheet.open()
        else
            tourSheet.close()
    }
    Connections {
        target: App.onboarding
        function onIsShowingChanged() { root.showTourIfAsked() }
    }

    // First showing: fresh figures, and the tour for a user who has not finished it.
    // Runs once, when the view first sits in a window.
    property bool appeared: false
    function firstAppearance() {
        if (appeared || !Window.window)
            return
        appeared = true
        App.scanner.refreshVolume()
        if (!App.onboarding.hasCompleted())
            App.onboarding.isShowing = true
        showTourIfAsked()
    }
    // After the first frame is laid out, so the sheet has found the window too.
    Timer {
        id: appear
        interval: 0
        onTriggered: root.firstAppearance()
    }
    Component.onCompleted: appear.start()
    Window.onWindowChanged: appear.start()
}
