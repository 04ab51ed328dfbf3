import QtQuick
import QtQuick.Controls
import Halvery.Ui

// The one sheet of the program: every panel that sits over a screen (the tour, the
// move sheet, "Why?", confirmations, alerts) is a Sheet. It takes keyboard focus when
// it opens and hands it back when it closes, is a named dialog for screen readers,
// and Escape closes it (emitting `rejected`) unless `dismissable` is false, for a
// sheet whose work must not be interrupted. The application's menu and its Quit
// stay usable over it. Its buttons call `accept()` or `reject()`.
//
//     Sheet { id: why; title: qsTr("Why?"); UiText { text: … } }   …   why.open()
Dialog {
    id: sheet

    // Escape (and the window's close of the sheet) reject it.
    property bool dismissable: true

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 24
    closePolicy: dismissable ? Popup.CloseOnEscape : Popup.NoAutoClose
    // Never wider or taller than the window leaves room for.
    width: parent ? Math.min(parent.width - 48, implicitWidth) : implicitWidth
    height: parent ? Math.min(parent.height - 48, implicitHeight) : implicitHeight

    background: Rectangle {
        radius: 12
        color: Theme.windowBackground
        border.color: Theme.separator
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }
    // The control that had the focus before the sheet opened gets it back.
    property Item focusBefore: null
    onAboutToShow: focusBefore = parent && parent.Window.window ? parent.Window.window.activeFocusItem : null
    onClosed: {
        if (focusBefore)
            focusBefore.forceActiveFocus(Qt.PopupFocusReason)
        focusBefore = null
    }

    // Each sheet shows its title where its design wants it.
    header: null

    // What screen readers meet first: a dialog named by the title.
    contentItem: FocusScope {
        objectName: "sheetContent"
        focus: true
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
        Accessible.role: Accessible.Dialog
        Accessible.name: Format.inlineText(sheet.title)
    }
}
