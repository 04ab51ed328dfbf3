import QtQuick
import QtQuick.Layouts
import Halvery.Ui

// How full the disk is, at the foot of the sidebar: free space, a bar of the used
// share, and used "of" capacity, from the figures it is given. Screen readers read
// it as one progress bar named "Disk usage".
ColumnLayout {
    id: gauge
    objectName: "diskUsageMini"

    required property real capacity
    required property real used
    required property real free
    // 0 while the capacity is still unknown.
    readonly property real usedFraction: used / Math.max(capacity, 1)
    // The share of the bar drawn filled; follows `usedFraction` on springs.
    property real animatedFrac: 0
    property bool entered: false

    spacing: 6

    Accessible.role: Accessible.ProgressBar
    Accessible.name: qsTr("Disk usage")
    Accessible.description: qsTr("%1 free, %2 of %3 used").arg(Format.bytes(free)).arg(Format.bytes(used)).arg(Format.bytes(Math.max(capacity, 1)))

    RowLayout {
        Layout.fillWidth: true
        UiText {
            text: qsTr("Disk")
            font.family: Theme.caption.family
            font.pixelSize: Theme.caption.pixelSize
            font.weight: Font.DemiBold
            color: Theme.secondary
        }
        Item { Layout.fillWidth: true }
        UiText {
            objectName: "diskFree"
            text: qsTr("%1 free").arg(Format.bytes(gauge.free))
            font: Theme.caption2
            color: Theme.secondary
        }
    }

    Item {
        id: bar
        objectName: "diskBar"
        Layout.fillWidth: true
        Layout.preferredHeight: 6
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Theme.quaternary
        }
        Rectangle {
            objectName: "diskBarFill"
            height: parent.height
            width: parent.width * Math.max(0, Math.min(1, gauge.animatedFrac))
            radius: height / 2
            visible: width > 0
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Colors.indigo }
                GradientStop { position: 1; color: Colors.violet }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        UiText {
            objectName: "diskUsed"
            text: Format.bytes(gauge.used)
            font: Theme.caption2
            color: Theme.primary
        }
        UiText {
            text: qsTr("of")
            font: Theme.caption2
            color: Theme.secondary
        }
        UiText {
            objectName: "diskCapacity"
            text: Format.bytes(Math.max(gauge.capacity, 1))
            font: Theme.caption2
            color: Theme.primary
        }
        Item { Layout.fillWidth: true }
    }

    Spring {
        id: fracSpring
        target: gauge
        property: "animatedFrac"
        epsilon: 0.0005
    }
    Timer {
        id: entranceDelay
        interval: 150
        onTriggered: gauge.springTo(0.9, 0.85)
    }

    function springTo(response, dampingFraction) {
        fracSpring.stop()
        fracSpring.response = response
        fracSpring.dampingFraction = dampingFraction
        fracSpring.to = usedFraction
        fracSpring.start()
        entered = true
    }

    // The bar grows from empty when first shown (at once with reduce-motion on);
    // a later change of the used share always springs.
    Component.onCompleted: {
        if (Motion.reduceMotion) {
            animatedFrac = usedFraction
            entered = true
        } else {
            entranceDelay.start()
        }
    }
    onUsedFractionChanged: {
        if (!entered)
            return
        springTo(0.5, 0.85)
    }
}
