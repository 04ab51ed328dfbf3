pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery
import Halvery.Ui
import Halvery.Tools

// The Search tab: files in /Applications and the home folder by name and minimum
// size. "Re-index" builds the tab's own index in memory; from then on every change
// of the filter or the slider filters it again (in the background, so typing never
// waits) and shows the 500 largest matches. Nothing is stored.
Item {
    id: view
    // Its relative times move on while it is shown.
    Component.onCompleted: RelativeClock.watch(view)
    objectName: "searchView"

    // The tab's own index: it stays until the tab is gone and its rebuild has ended.
    readonly property UniversalSearchService search: App.newSearchService(view)
    readonly property SearchResultModel results: search.results
    readonly property bool indexed: !isNaN(search.lastIndexedAt.getTime())
    readonly property var columns: ({ spacing: 12, size: 100, modified: 120, actions: 50 })
    readonly property string indexedAgo: Format.relativeDateAt(search.lastIndexedAt, RelativeClock.now, Format.Full)

    Binding { target: view.results; property: "query"; value: filter.text }
    Binding { target: view.results; property: "minMB"; value: slider.value }
    Binding { target: view.results; property: "limit"; value: 500 }

    AnimatedBackground { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.topMargin: 28
            Layout.bottomMargin: 16
            spacing: 6
            UiText {
                text: qsTr("Search")
                font.pixelSize: 28
                font.bold: true
                Accessible.role: Accessible.Heading
            }
            UiText {
                Layout.fillWidth: true
                text: qsTr("Find any file on your %1 by name and size. The index covers /Applications and your entire home folder.").arg(Words.machine)
                font: Theme.subheadline
                color: Theme.secondary
                wrapMode: Text.Wrap
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                SymbolIcon {
                    symbol: "magnifyingglass"
                    color: Theme.secondary
                }
                TextField {
                    id: filter
                    objectName: "filterField"
                    Layout.preferredWidth: 320
                    placeholderText: qsTr("Filter by name")
                    focus: true
                    Accessible.name: qsTr("Filter by name")
                    // A text field has no visual focus: it shows the ring while it takes the keys.
                    FocusRing { shown: filter.activeFocus }
                }
                Item { Layout.fillWidth: true }
                ExploreWorkButton {
                    objectName: "reindexButton"
                    text: qsTr("Re-index")
                    busyText: qsTr("Indexing…")
                    symbol: "arrow.clockwise"
                    busy: view.search.isIndexing
                    onClicked: view.search.startRebuild()
                }
            }

            RowLayout {
                Layout.fillWidth: true
                UiText {
                    text: qsTr("Minimum size:")
                    font: Theme.callout
                    color: Theme.secondary
                }
                Slider {
                    id: slider
                    objectName: "minimumSize"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 320
                    from: 0
                    to: 2000
                    stepSize: 10
                    snapMode: Slider.SnapAlways
                    value: 50
                    Accessible.name: qsTr("Minimum size")
                    FocusRing { shown: slider.visualFocus }
                }
                UiText {
                    objectName: "minimumSizeLabel"
                    Layout.preferredWidth: 80
                    text: qsTr("%1 MB+").arg(Math.trunc(slider.value))
                    font.pixelSize: Theme.callout.pixelSize
                }
                Item {
                    Layout.fillWidth: true
                    visible: view.indexed
                }
                UiText {
                    objectName: "indexedAt"
                    visible: view.indexed
                    text: qsTr("Indexed %1").arg(view.indexedAgo)
                    font: Theme.caption
                    color: Theme.tertiary
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            implicitHeight: 1
            color: Theme.separator
        }

        ExploreEmptyState {
            objectName: "searchPlaceholder"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !view.indexed
            symbol: "magnifyingglass"
            label: qsTr("Build an index first")
            description: qsTr("Click \"Re-index\" to scan your Applications and home folder. After that, search is instant.")
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: view.indexed
            spacing: 0

            UiText {
                objectName: "resultCount"
                Layout.leftMargin: 28
                Layout.rightMargin: 28
                Layout.bottomMargin: 6
                text: view.results.count === 1 ? qsTr("%1 result").arg(view.results.count)
                                               : qsTr("%1 results").arg(view.results.count)
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.DemiBold
                color: Theme.secondary
            }
            FileTableHeader {
                Layout.fillWidth: true
                Layout.leftMargin: 28
                Layout.rightMargin: 28
                columns: view.columns
            }
            ListView {
                id: table
                objectName: "resultTable"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                clip: true
                model: view.results
                activeFocusOnTab: true
                keyNavigationEnabled: true
                currentIndex: -1
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Results")

                delegate: SearchResultRow {
                    width: ListView.view.width
                    columns: view.columns
                    onRevealClicked: App.revealRaw(rawPath)
                }
                FocusRing { shown: table.activeFocus; anchors.margins: 0; radius: 6 }
            }
        }
    }
}
