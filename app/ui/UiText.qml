import QtQuick
import Halvery.Ui

// Text a user reads. Screen readers see it as static text named by what it shows
// (a plain Text is not in the accessibility tree). Use it for every label, figure
// and message; set `Accessible.name` where the words alone say too little. It draws
// its text as written: a name or a path may hold markup, which must never be drawn
// (or load an image). Only the program's own words may set another `textFormat`.
//
//     UiText { text: qsTr("Disk"); font: Theme.caption; color: Theme.secondary }
Text {
    color: Theme.primary
    font: Theme.body
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
