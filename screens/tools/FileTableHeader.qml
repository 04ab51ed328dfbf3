import QtQuick
import QtQuick.Layouts
import Halvery.Ui

// The column titles over a table of files: "Name" and "Path" share the free width,
// "Size", "Modified" and the untitled actions column take the widths in `columns`
// ({ spacing, size, modified, actions }), as the rows below do.
RowLayout {
    id: header

    required property var columns

    spacing: columns.spacing
    Accessible.ignored: true

    component Title: UiText {
        font: Theme.caption
        color: Theme.secondary
        elide: Text.ElideRight
    }

    Title { Layout.fillWidth: true; Layout.preferredWidth: 1; text: qsTr("Name") }
    Title { Layout.fillWidth: true; Layout.preferredWidth: 1; text: qsTr("Path") }
    Title { Layout.preferredWidth: header.columns.size; text: qsTr("Size") }
    Title { Layout.preferredWidth: header.columns.modified; text: qsTr("Modified") }
    Item { Layout.preferredWidth: header.columns.actions }
}
