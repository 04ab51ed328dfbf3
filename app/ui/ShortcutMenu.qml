import QtQuick
import QtQuick.Controls
import Halvery.Ui

// A menu whose entries show their keyboard shortcuts, wide enough for its widest
// entry with its shortcut.
//
//     ShortcutMenu { title: "&File"; Action { text: "Quit"; shortcut: StandardKey.Quit } }
Menu {
    id: menu

    // Entries are made once, when the menu is; their widths are known by then.
    readonly property real widestEntry: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }

    delegate: ShortcutMenuItem {}
    width: Math.max(implicitWidth, widestEntry + leftPadding + rightPadding)
}
