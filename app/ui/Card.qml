import QtQuick
import Halvery.Ui

// The standard card of the screens: a glass card with corner radius 14, padding 20
// and no tint.
//
//     Card { ColumnLayout { … } }
GlassCard {
    cornerRadius: 14
    padding: 20
    tint: null
}
