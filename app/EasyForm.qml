import QtQuick
import Halvery

// The window's easy form: the easy screen, made when the window shows it. The window
// only chooses this form once that screen is part of the build.
Item {
    id: easy
    objectName: "easyScreen"

    Loader {
        anchors.fill: parent
        source: Screens.url("EasyCleanView")
    }
}
