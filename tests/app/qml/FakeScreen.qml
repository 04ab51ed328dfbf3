import QtQuick

// A screen with view-local state, put in a section's place to see that the window
// builds the screen anew each time its section is chosen.
Item {
    objectName: "fakeScreen"
    property string subTab: "bigFiles"
}
