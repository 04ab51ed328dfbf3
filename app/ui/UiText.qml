import QtQuick
import Halvery.Ui

// Text a user reads. Screen readers see it as static text named by what it shows
// (a plain Text is not in the accessibility tree). Use it for every label, figure
// and message; set `Accessible.name` where the words alone say too little.
//
//     UiText { text: qsTr("Disk"); font: Theme.caption; color: Theme.secondary }
Text {
    color: Theme.primary
    font: Theme.body
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
