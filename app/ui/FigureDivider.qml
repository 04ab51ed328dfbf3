import QtQuick
import Halvery.Ui

// The divider between figures in a row: 32 points high.
Rectangle {
    implicitWidth: 1
    implicitHeight: 32
    color: Theme.separator
    Accessible.ignored: true
}
