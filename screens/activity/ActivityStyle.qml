pragma Singleton
import QtQuick
import Halvery.Ui

// The two status colours the Activity screens use beside the palette: orange for
// what can still be undone or needs a look, yellow for a restore that went part way.
QtObject {
    readonly property color orange: Theme.dark ? "#ff9f0a" : "#e07800"
    readonly property color yellow: Theme.dark ? "#ffd60a" : "#a87d00"
    readonly property string monospace: "monospace"
}
