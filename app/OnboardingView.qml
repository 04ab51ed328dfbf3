pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery
import Halvery.Ui

// The welcome tour inside its sheet: one card at a time with progress dots and Back,
// Skip and Next. Return moves on (and finishes on the last card); finishing or
// skipping stores that the tour was seen and closes it. It is made anew, on the
// first card, each time the sheet opens.
FocusScope {
    id: tour
    objectName: "onboardingView"

    // The card shown, and which way the last move went ("forward" or "backward").
    property int index: 0
    property string direction: "forward"
    readonly property int count: OnboardingSteps.count
    readonly property var cards: OnboardingSteps.all
    readonly property bool isFirst: index === 0
    readonly property bool isLast: index === count - 1
    readonly property string title: cards[index].title

    function step(delta) {
        const target = OnboardingSteps.target(index, delta)
        if (target === index)
            return
        direction = delta < 1 ? "backward" : "forward"
        index = target
    }
    function finish() { App.onboarding.finish() }
    function primaryAction() {
        if (isLast)
            finish()
        else
            step(1)
    }

    implicitWidth: 640
    implicitHeight: 540
    focus: true

    // The main button is the default action, wherever the focus is in the tour.
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: tour.primaryAction()
    }

    // The backdrop keeps the sheet's rounded corners.
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.windowBackground
    }
    AnimatedBackground {
        anchors.fill: parent
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        opacity: 0.28
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 0

        Item { Layout.fillHeight: true }

        // The card: the visual over the text, on a translucent panel.
        Item {
            objectName: "tourCard"
            Layout.fillWidth: true
            Layout.preferredHeight: cardColumn.implicitHeight + 56

            Rectangle {
                anchors.fill: parent
                radius: 18
                color: Theme.material
                border.width: 1
                border.color: Theme.withAlpha(Theme.primary, 0.06)
            }

            ColumnLayout {
                id: cardColumn
                anchors.fill: parent
                anchors.margins: 28
                spacing: 22

                // Every card's visual in one place; the current one shows.
                Item {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 96
                    Layout.preferredHeight: 96
                    Repeater {
                        model: tour.cards
                        delegate: Item {
                            id: visual
                            required property var modelData
                            readonly property bool current: modelData.id === tour.index
                            objectName: "tourIcon-" + modelData.id
                            width: 96
                            height: 96
                            opacity: current ? 1 : 0
                            scale: current ? 1 : 0.6
                            visible: opacity > 0
                            Behavior on opacity { enabled: !Motion.reduceMotion; Spring { response: 0.45; dampingFraction: 0.85 } }
                            Behavior on scale { enabled: !Motion.reduceMotion; Spring { response: 0.45; dampingFraction: 0.85 } }

                            ShapeShadow {
                                anchors.fill: parent
                                cornerRadius: 22
                                color: visual.modelData.isBrandMark ? Theme.withAlpha(Colors.indigo, 0.25)
                                                                    : Theme.withAlpha(visual.modelData.accent, 0.18)
                                blur: visual.modelData.isBrandMark ? 24 : 20
                                offsetY: visual.modelData.isBrandMark ? 8 : 6
                            }
                            HalveryMark {
                                anchors.fill: parent
                                visible: visual.modelData.isBrandMark
                            }
                            Rectangle {
                                anchors.fill: parent
                                visible: !visual.modelData.isBrandMark
                                radius: 22
                                color: Qt.tint(Theme.windowBackground, Theme.withAlpha(visual.modelData.accent, 0.15))
                                SymbolIcon {
                                    anchors.centerIn: parent
                                    // The brand-mark card has no symbol; its tile is hidden.
                                    symbol: visual.modelData.isBrandMark ? "sparkles" : visual.modelData.symbol
                                    size: 42
                                    color: visual.modelData.accent
                                }
                            }
                        }
                    }
                }

                // Every card's text in one place, sliding in the way the tour moves.
                // The block is as tall as the current card's text, which starts right
                // under the visual, so every card keeps the same gap between the two;
                // the card grows and shrinks with the same spring as the slide.
                Item {
                    id: texts
                    objectName: "tourTexts"
                    Layout.fillWidth: true
                    Layout.preferredHeight: shownHeight
                    clip: true
                    property real currentHeight: 0
                    property real shownHeight: currentHeight
                    Behavior on shownHeight {
                        // The first height is taken at once; later ones spring.
                        enabled: !Motion.reduceMotion && texts.shownHeight > 0
                        Spring { response: 0.45; dampingFraction: 0.85 }
                    }
                    Repeater {
                        model: tour.cards
                        delegate: ColumnLayout {
                            id: slide
                            required property var modelData
                            readonly property bool current: modelData.id === tour.index
                            // Cards before the current one wait at the leading side, the
                            // ones after it at the trailing side.
                            readonly property real restX: modelData.id < tour.index ? -texts.width
                                                         : modelData.id > tour.index ? texts.width : 0
                            objectName: "tourText-" + modelData.id
                            width: texts.width
                            x: restX
                            spacing: 14
                            opacity: current ? 1 : 0
                            Behavior on x { enabled: !Motion.reduceMotion; Spring { response: 0.45; dampingFraction: 0.85 } }
                            Behavior on opacity { enabled: !Motion.reduceMotion; Spring { response: 0.45; dampingFraction: 0.85 } }
                            function measure() {
                                if (current)
                                    texts.currentHeight = implicitHeight
                            }
                            onCurrentChanged: measure()
                            onImplicitHeightChanged: measure()
                            Component.onCompleted: measure()

                            UiText {
                                objectName: "tourTitle"
                                Layout.fillWidth: true
                                text: slide.modelData.title
                                font.pixelSize: 28
                                font.bold: true
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                Accessible.role: Accessible.Heading
                                Accessible.ignored: !slide.current
                            }
                            UiText {
                                objectName: "tourBody"
                                Layout.fillWidth: true
                                Layout.leftMargin: 40
                                Layout.rightMargin: 40
                                text: slide.modelData.body
                                font.pixelSize: 15
                                color: Theme.withAlpha(Theme.primary, 0.78)
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                lineHeightMode: Text.FixedHeight
                                lineHeight: 23
                                Accessible.ignored: !slide.current
                            }
                        }
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }

        // The dots and the buttons.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 16

            Row {
                objectName: "tourDots"
                Layout.alignment: Qt.AlignHCenter
                spacing: 6
                Accessible.role: Accessible.ProgressBar
                Accessible.name: qsTr("Card %1 of %2").arg(tour.index + 1).arg(tour.count)
                Repeater {
                    model: tour.count
                    delegate: Item {
                        id: dot
                        required property int index
                        readonly property bool current: index === tour.index
                        objectName: "tourDot-" + index
                        width: current ? 18 : 6
                        height: 6
                        Behavior on width { enabled: !Motion.reduceMotion; Spring { response: 0.35; dampingFraction: 0.8 } }
                        Rectangle {
                            anchors.fill: parent
                            radius: 3
                            color: Theme.withAlpha(Theme.secondary, 0.3)
                            visible: !dot.current
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 3
                            visible: dot.current
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: Colors.indigo }
                                GradientStop { position: 1; color: Colors.violet }
                            }
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                TourButton {
                    objectName: "tourBackButton"
                    text: tour.isFirst ? qsTr("Skip tour") : qsTr("Back")
                    backChevron: !tour.isFirst
                    subdued: tour.isFirst
                    onClicked: tour.isFirst ? tour.finish() : tour.step(-1)
                }
                Item { Layout.fillWidth: true }
                TourButton {
                    objectName: "tourSkipButton"
                    visible: !tour.isLast
                    text: qsTr("Skip")
                    subdued: true
                    onClicked: tour.finish()
                }
                Button {
                    id: nextButton
                    objectName: "tourNextButton"
                    focus: true
                    text: tour.isFirst ? qsTr("Show me around") : tour.isLast ? qsTr("Start scanning") : qsTr("Next")
                    Accessible.name: text
                    onClicked: tour.primaryAction()
                    leftPadding: 20
                    rightPadding: 20
                    topPadding: 10
                    bottomPadding: 10
                    contentItem: RowLayout {
                        spacing: 6
                        Text {
                            text: nextButton.text
                            color: "white"
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            Accessible.ignored: true
                        }
                        SymbolIcon {
                            visible: !tour.isLast
                            symbol: "chevron.right"
                            size: 16
                            color: "white"
                        }
                    }
                    background: Rectangle {
                        radius: 8
                        color: nextButton.down ? Qt.darker(Colors.indigo, 1.15) : Colors.indigo
                        FocusRing {
                            radius: 10
                            shown: nextButton.visualFocus
                        }
                    }
                }
            }
        }
    }

    // A borderless button of the footer: text, after a left chevron when asked.
    component TourButton: Button {
        id: button
        property bool backChevron: false
        property bool subdued: false
        flat: true
        Accessible.name: text
        contentItem: RowLayout {
            spacing: 4
            SymbolIcon {
                visible: button.backChevron
                symbol: "chevron.left"
                size: 16
                color: button.subdued ? Theme.secondary : Theme.primary
            }
            Text {
                text: button.text
                font.pixelSize: 13
                color: button.subdued ? Theme.secondary : Theme.primary
                Accessible.ignored: true
            }
        }
        background: FocusRing {
            shown: button.visualFocus
            radius: 6
        }
    }
}
