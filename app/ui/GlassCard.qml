import QtQuick
import Halvery.Ui

// Content padded by `padding` on all four edges, on a glass surface with the
// given corner radius and rim tint.
//
//     GlassCard { cornerRadius: 18; padding: 16; tint: null; RowLayout { … } }
Glass {
    cornerRadius: 14
    padding: 20
}
