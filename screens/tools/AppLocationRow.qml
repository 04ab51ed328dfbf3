import QtQuick
import QtQuick.Layouts
import Halvery.Ui
import Halvery.Tools

// One disk location of an app: a chip saying what kind it is, its path, its size
// and a button that reveals it.
RowLayout {
    id: location

    // An AppStorage location: { url, rawPath, kindName, bytes }.
    required property var location
    signal revealClicked

    // The chip of each kind: its label and colour.
    readonly property var chip: ({
        appBundle: { label: qsTr("App"), color: Colors.indigo },
        applicationSupport: { label: qsTr("Support"), color: "#5856d6" },
        cache: { label: qsTr("Cache"), color: Colors.emerald },
        container: { label: qsTr("Container"), color: "#30b0c7" },
        groupContainer: { label: qsTr("Group"), color: "#32ade6" },
        preferences: { label: qsTr("Prefs"), color: "#8e8e93" },
        logs: { label: qsTr("Logs"), color: "#ff9500" },
        savedState: { label: qsTr("Saved state"), color: "#ffcc00" }
    })[location.location.kindName]

    spacing: 10
    Accessible.role: Accessible.ListItem
    Accessible.name: chip.label + ", " + Format.displayPath(location.location.url) + ", " + Format.bytes(location.location.bytes)

    Rectangle {
        implicitWidth: kindLabel.implicitWidth + 12
        implicitHeight: kindLabel.implicitHeight + 4
        radius: height / 2
        color: Theme.withAlpha(location.chip.color, 0.15)
        UiText {
            id: kindLabel
            objectName: "kindChip"
            anchors.centerIn: parent
            text: location.chip.label
            font.pixelSize: Theme.caption2.pixelSize
            font.weight: Font.DemiBold
            color: location.chip.color
            Accessible.ignored: true
        }
    }
    UiText {
        objectName: "locationPath"
        Layout.fillWidth: true
        text: Format.displayPath(location.location.url)
        font.pixelSize: Theme.caption.pixelSize
        font.family: "monospace"
        elide: Text.ElideMiddle
        color: Theme.secondary
        Accessible.ignored: true
    }
    UiText {
        objectName: "locationSize"
        text: Format.bytes(location.location.bytes)
        font.pixelSize: Theme.caption.pixelSize
        color: Theme.tertiary
        Accessible.ignored: true
    }
    ExploreIconButton {
        objectName: "revealLocation"
        symbol: "arrow.up.right.square"
        help: qsTr("Reveal in %1").arg(Words.fileManager)
        onClicked: location.revealClicked()
    }
}
