import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui

// One persona of the Profiles grid: its badge, name and blurb and how many
// cleaners it holds. A button: a click, Space or Return opens the persona.
AbstractButton {
    id: card

    required property string displayName
    required property string symbol
    required property color tint
    required property string blurb
    required property int cleanerCount

    padding: 18
    implicitWidth: 260
    implicitHeight: Math.max(170, implicitContentHeight + topPadding + bottomPadding)
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: displayName
    Accessible.description: blurb
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    FontMetrics {
        id: blurbMetrics
        font: Theme.callout
    }

    background: Rectangle {
        radius: 14
        color: Theme.material
        border.width: 1
        border.color: Theme.withAlpha(Theme.primary, 0.06)
        FocusRing {
            radius: 16
            shown: card.visualFocus
        }
    }

    contentItem: ColumnLayout {
        spacing: 14
        PersonaBadge {
            diameter: 44
            symbol: card.symbol
            tint: card.tint
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            UiText {
                Layout.fillWidth: true
                text: card.displayName
                font: Theme.headline
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            UiText {
                objectName: "personaBlurb"
                Layout.fillWidth: true
                // Two lines' room on every card, so the cards stay one height.
                Layout.minimumHeight: 2 * blurbMetrics.lineSpacing
                text: card.blurb
                font: Theme.callout
                color: Theme.secondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                verticalAlignment: Text.AlignTop
                Accessible.ignored: true
            }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            spacing: 4
            UiText {
                objectName: "personaCleaners"
                text: qsTr("%1 cleaners").arg(card.cleanerCount)
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.Medium
                color: card.tint
            }
            SymbolIcon {
                symbol: "arrow.right"
                size: Theme.caption.pixelSize + 1
                color: card.tint
            }
        }
    }
}
