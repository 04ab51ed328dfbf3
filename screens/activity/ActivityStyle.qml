pragma Singleton
import QtQuick
import Halvery.Ui

// The two status colours the Activity screens use beside the palette: orange for
// what can still be undone or needs a look, yellow for a restore that went part way.
// Our own warning notes, sentences to be read rather than marks, take `warningText`:
// an orange dark (or light) enough to be read on the window's ground, 4.5 : 1 or more.
QtObject {
    readonly property color orange: Theme.dark ? "#ff9f0a" : "#e07800"
    readonly property color warningText: Theme.dark ? "#ffb340" : "#944600"
    readonly property color yellow: Theme.dark ? "#ffd60a" : "#a87d00"
    readonly property string monospace: "monospace"
}
