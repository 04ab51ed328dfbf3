import QtQuick
import Halvery
import QtQuick.Controls
import Halvery.Ui

// The root of the main window. It shows the one-button easy screen when the
// interface mode is exactly "simple" (and that screen is part of the build), and
// otherwise the sidebar beside the screen of the selected section. It refreshes the volume figures when first shown and
// presents the welcome tour whenever the onboarding state asks for it.
Item {
    id: root
    objectName: "contentView"

    // The selected section's title; every new window starts on Overview.
    property string selection: Sections.first
    readonly property string interfaceMode: App.settings ? App.settings.interfaceMode : ""
    // Until the easy screen is built, "simple" opens the full window rather than an
    // empty one.
    readonly property bool easyScreenBuilt: Screens.url("EasyCleanView").toString() !== ""
    readonly property bool simple: interfaceMode === "simple" && easyScreenBuilt

    implicitWidth: 980
    implicitHeight: 640

    Loader {
        objectName: "easyForm"
        anchors.fill: parent
        active: root.simple
        sourceComponent: EasyForm {}
    }

    Loader {
        objectName: "fullForm"
        anchors.fill: parent
        active: !root.simple
        sourceComponent: SplitView {
            orientation: Qt.Horizontal
            handle: Rectangle {
                implicitWidth: 1
                color: Theme.separator
            }

            SidebarView {
                SplitView.minimumWidth: 220
                SplitView.preferredWidth: 240
                selection: root.selection
                onChosen: section => root.selection = section
            }

            Item {
                objectName: "detail"
                SplitView.fillWidth: true
                clip: true

                // Each screen is made anew whenever its section is chosen.
                Loader {
                    id: screen
                    objectName: "sectionScreen"
                    anchors.fill: parent
                    readonly property string section: root.selection
                    onSectionChanged: load()
                    Component.onCompleted: load()
                    function load() {
                        const url = Screens.url(Sections.screenType(section))
                        if (url.toString() !== "")
                            setSource(url)
                        else
                            setSource("SectionPlaceholder.qml", { title: section })
                    }
                }
            }
        }
    }

    // The tour, over either form.
    Popup {
        id: tourSheet
        objectName: "tourSheet"
        parent: root
        anchors.centerIn: parent
        width: Math.min(root.width - 80, 620)
        height: Math.min(root.height - 80, 520)
        modal: true
        closePolicy: Popup.CloseOnEscape
        padding: 0
        background: Rectangle {
            radius: 12
            color: Theme.windowBackground
            border.color: Theme.separator
        }
        // The tour is made anew each time the sheet opens.
        contentItem: Item {
            readonly property url tourUrl: Screens.url("OnboardingView")
            Loader {
                id: tour
                anchors.fill: parent
                active: tourSheet.visible && parent.tourUrl.toString() !== ""
                source: parent.tourUrl
            }
            SectionPlaceholder {
                anchors.fill: parent
                visible: !tour.active
                backdrop: false
                title: "Welcome Tour"
            }
        }
        onClosed: App.onboarding.isShowing = false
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
    // Later, so that the sheet has found the window too.
    Component.onCompleted: Qt.callLater(firstAppearance)
    Window.onWindowChanged: Qt.callLater(firstAppearance)
}
