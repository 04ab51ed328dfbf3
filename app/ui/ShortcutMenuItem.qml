import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A menu entry that shows its action's keyboard shortcut at the trailing edge, as
// desktop menus do, in the style's own colours, its text drawn as written. Used as a
// Menu's delegate, and as a pop-up list's entry.
//
//     Menu { delegate: ShortcutMenuItem {} ; Action { text: "Quit"; shortcut: StandardKey.Quit } }
// (ShortcutMenu does this and makes the menu wide enough for it.)
MenuItem {
    id: item

    // The shortcut as the desktop writes it ("Ctrl+Shift+E"); "" without one.
    readonly property string shortcutText: action ? keys.nativeText : ""
    // From the application's palette: the control's own palette does not pass on a
    // change of the desktop's colours to bindings in Qt 6.4.
    readonly property color ink: highlighted || down ? colours.highlightedText : colours.text

    SystemPalette {
        id: colours
        colorGroup: item.enabled ? SystemPalette.Active : SystemPalette.Disabled
    }

    Accessible.name: text
    Accessible.description: shortcutText

    // Only reads the sequence; a disabled shortcut listens to no key.
    Shortcut {
        id: keys
        enabled: false
        sequence: item.action ? item.action.shortcut : ""
    }

    contentItem: RowLayout {
        spacing: 32

        Text {
            Layout.fillWidth: true
            text: item.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: item.font
            color: item.ink
        }
        Text {
            objectName: "shortcutText"
            visible: text !== ""
            text: item.shortcutText
            textFormat: Text.PlainText
            font: item.font
            color: item.ink
            opacity: 0.7
        }
    }
}
