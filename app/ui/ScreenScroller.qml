import QtQuick
import QtQuick.Controls

// The vertical scroll area of a whole screen: its one child is laid out `padding`
// inside the edges and as wide as the area allows, the scroll bar shows whenever
// there is more than fits, and whatever control takes the keyboard focus inside it is scrolled into view.
//
//     ScreenScroller { anchors.fill: parent; padding: 28; ColumnLayout { spacing: 24; … } }
Flickable {
    id: scroller

    property real padding: 28
    default property Item content

    contentWidth: width
    contentHeight: (content ? content.implicitHeight : 0) + 2 * padding
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        objectName: "screenScrollBar"
        policy: ScrollBar.AsNeeded
    }

    function adopt() {
        if (!content)
            return
        content.parent = scroller.contentItem
        content.x = Qt.binding(() => scroller.padding)
        content.y = Qt.binding(() => scroller.padding)
        content.width = Qt.binding(() => scroller.width - 2 * scroller.padding)
    }
    onContentChanged: adopt()
    Component.onCompleted: adopt()

    // Scrolls just far enough that `item`, if it lies inside, shows whole.
    function reveal(item) {
        let inside = false
        for (let p = item; p; p = p.parent) {
            if (p === scroller.contentItem) {
                inside = true
                break
            }
        }
        if (!inside || contentHeight <= height)
            return
        const top = item.mapToItem(scroller.contentItem, 0, 0).y - 12
        const bottom = top + item.height + 24
        if (top < contentY)
            contentY = Math.max(0, top)
        else if (bottom > contentY + height)
            contentY = Math.min(contentHeight - height, bottom - height)
    }
    Connections {
        target: scroller.Window.window
        function onActiveFocusItemChanged() {
            const window = scroller.Window.window
            if (window && window.activeFocusItem)
                scroller.reveal(window.activeFocusItem)
        }
    }
}
