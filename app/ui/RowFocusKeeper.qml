import QtQuick

// Keeps the keyboard's focus on something that stays when a row leaves its list
// (trashed, deleted, dismissed), and when the row's control can no longer hold it
// (disabled while its work runs): the focus goes on to the next row's action, else
// the previous row's, else wherever `fallBack` sends it. So the focus never rests on
// a row that is on its way out, and Return never acts on it, or asks about it, again.
//
// The rows are the direct children of `rows` (a ListView's contentItem, the layout a
// Repeater fills) that have a `key`, as `model.indexOf(key)` takes it, and a
// `focusAction(reason)` that gives the focus to the row's action and says whether
// it could.
//
//     RowFocusKeeper {
//         rows: table.contentItem
//         model: view.files
//         onFallBack: reason => table.forceActiveFocus(reason)
//     }
Item {
    id: keeper

    required property Item rows
    required property var model

    // The row the focus was last in, where that row lay, and the control that had it.
    property string key: ""
    property real at: 0
    property Item control: null
    // Whether that focus came from the keyboard: it moves on as the keyboard's.
    property bool visual: false
    // True while the keeper itself moves the focus.
    property bool moving: false

    // No row is left to take the focus.
    signal fallBack(int reason)

    function rowOf(item) {
        for (let p = item; p; p = p.parent) {
            if (p.parent === rows)
                return typeof p.focusAction === "function" ? p : null
        }
        return null
    }
    function listed(rowKey) {
        return rowKey !== "" && model.indexOf(rowKey) >= 0
    }
    // The focus went up to the list or a scope around it, as it does when the
    // control that had it goes away or is disabled.
    function fellBack(item) {
        if (!item)
            return true
        for (let p = rows; p; p = p.parent) {
            if (p === item)
                return true
        }
        return false
    }
    function controlUsable() {
        return control !== null && control.enabled && control.visible && listed(key)
    }

    function check() {
        if (moving)
            return
        const window = keeper.Window.window
        const item = window ? window.activeFocusItem : null
        const row = rowOf(item)
        if (row && listed(row.key)) {
            key = row.key
            at = row.y
            control = item
            visual = item.visualFocus === true
        } else if (row || (key !== "" && fellBack(item) && !controlUsable())) {
            moveOn()
        } else if (fellBack(item)) {
            key = "" // the user put the focus on the list itself
        }
    }

    function moveOn() {
        const reason = visual ? Qt.TabFocusReason : Qt.OtherFocusReason
        let next = null
        let previous = null
        for (let i = 0; i < rows.children.length; ++i) {
            const row = rows.children[i]
            if (typeof row.focusAction !== "function" || !row.visible || row.key === key || !listed(row.key))
                continue
            if (row.y >= at && (!next || row.y < next.y))
                next = row
            if (row.y < at && (!previous || row.y > previous.y))
                previous = row
        }
        moving = true
        const moved = (next !== null && next.focusAction(reason)) || (previous !== null && previous.focusAction(reason))
        if (!moved)
            fallBack(reason)
        moving = false
        key = ""
        control = null
        check()
    }

    Connections {
        target: keeper.Window.window
        function onActiveFocusItemChanged() { keeper.check() }
    }
    // A row that leaves while its control keeps the focus (a list that lets it fade out).
    Connections {
        target: keeper.model
        function onRowsRemoved() { keeper.check() }
    }
}
