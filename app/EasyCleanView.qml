pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery
import Halvery.Ui

// The one-button screen that fills the window in the simple interface mode: how much
// of the disk is free, one button that runs the whole safe cleanup (the application
// owns the run, so a rebuilt screen shows a run that is under way), what the run
// freed and what waits in the Trash, and a way to the full window.
Item {
    id: root
    objectName: "easyCleanView"

    // The run shown: one started here, or one under way when this screen was built.
    // A new screen otherwise starts idle.
    property bool following: false
    readonly property int phase: following ? App.easyClean.phase : EasyCleanRun.Idle
    readonly property bool running: phase === EasyCleanRun.Running
    readonly property bool done: phase === EasyCleanRun.Done
    readonly property string step: App.easyClean.step
    readonly property real freedNow: App.easyClean.freedNow
    readonly property real inTrash: App.easyClean.inTrash
    // How many items refused to go: beside the figures, or instead of "already clean"
    // when nothing else happened.
    readonly property string failureText: App.easyClean.failureText
    readonly property real totalFree: App.scanner.totalFree
    readonly property real totalCapacity: App.scanner.totalCapacity
    readonly property real totalUsed: App.scanner.totalUsed
    readonly property real usedFraction: totalCapacity < 1 ? 0 : Math.max(0, Math.min(1, totalUsed / totalCapacity))

    function start() {
        following = true
        App.easyClean.start()
    }
    function showTrash() { App.easyClean.showTrash() }
    function showEverything() { App.settings.interfaceMode = "advanced" }

    Component.onCompleted: {
        following = App.easyClean.isRunning
        App.scanner.refreshVolume()
    }

    AnimatedBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 36
        spacing: 36

        Item { Layout.fillHeight: true }

        // The mark, the free figure and the usage bar.
        ColumnLayout {
            objectName: "easyHero"
            Layout.alignment: Qt.AlignHCenter
            spacing: 18

            Item {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                ShapeShadow {
                    anchors.fill: parent
                    cornerRadius: 0.22 * 64
                    color: Theme.withAlpha(Colors.indigo, 0.3)
                    blur: 24
                    offsetY: 8
                }
                HalveryMark {
                    objectName: "easyMark"
                    anchors.fill: parent
                    isScanning: root.running
                }
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 4
                DisplayNumber {
                    objectName: "freeFigure"
                    Layout.alignment: Qt.AlignHCenter
                    value: Format.bytes(root.totalFree)
                    size: 52
                    weight: Font.Bold
                    tint: Theme.primary
                    animated: true
                    Accessible.name: qsTr("%1 free").arg(value)
                }
                UiText {
                    objectName: "capacityLine"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("free of %1").arg(Format.bytes(Math.max(root.totalCapacity, 1)))
                    font: Theme.callout
                    color: Theme.secondary
                }
            }

            Item {
                objectName: "usageBar"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 320
                Layout.preferredHeight: 10
                Accessible.role: Accessible.ProgressBar
                Accessible.name: qsTr("Disk usage")
                Accessible.description: qsTr("%1 of %2 used").arg(Format.bytes(root.totalUsed)).arg(Format.bytes(Math.max(root.totalCapacity, 1)))
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: Theme.quaternary
                }
                Rectangle {
                    objectName: "usageFill"
                    height: parent.height
                    width: parent.width * root.usedFraction
                    radius: height / 2
                    visible: width > 0
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Colors.indigo }
                        GradientStop { position: 1; color: Colors.violet }
                    }
                    Behavior on width {
                        enabled: !Motion.reduceMotion
                        Spring { response: 0.6; dampingFraction: 0.85 }
                    }
                }
            }
        }

        // The main button and what it has to say.
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 16

            Button {
                id: mainButton
                objectName: "mainButton"
                Layout.alignment: Qt.AlignHCenter
                focus: true
                enabled: !root.running
                text: root.running ? qsTr("Working…") : root.done ? qsTr("Clean Again") : qsTr("Free Up Space")
                leftPadding: 44
                rightPadding: 44
                topPadding: 20
                bottomPadding: 20
                scale: root.running ? 0.98 : 1
                Behavior on scale {
                    enabled: !Motion.reduceMotion
                    Spring { response: 0.3; dampingFraction: 0.825 }
                }
                Accessible.name: text
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: root.start()

                contentItem: RowLayout {
                    spacing: 12
                    // A white ring turning while the run goes on.
                    Item {
                        objectName: "mainButtonProgress"
                        Layout.preferredWidth: 22
                        Layout.preferredHeight: 22
                        visible: root.running
                        Canvas {
                            anchors.fill: parent
                            onPaint: {
                                const ctx = getContext("2d")
                                ctx.reset()
                                ctx.strokeStyle = "white"
                                ctx.lineWidth = 2.5
                                ctx.lineCap = "round"
                                ctx.beginPath()
                                ctx.arc(width / 2, height / 2, width / 2 - 2, 0, 1.5 * Math.PI)
                                ctx.stroke()
                            }
                        }
                        RotationAnimator on rotation {
                            from: 0
                            to: 360
                            duration: 900
                            loops: Animation.Infinite
                            running: root.running && !Motion.reduceMotion
                        }
                    }
                    SymbolIcon {
                        visible: !root.running
                        symbol: "sparkles"
                        size: 22
                        color: "white"
                    }
                    Text {
                        objectName: "mainButtonLabel"
                        text: mainButton.text
                        color: "white"
                        font.pixelSize: 22
                        font.bold: true
                        // The button carries the name.
                        Accessible.ignored: true
                    }
                }
                background: Item {
                    implicitHeight: 64
                    ShapeShadow {
                        anchors.fill: parent
                        cornerRadius: height / 2
                        color: Theme.withAlpha(Colors.indigo, 0.4)
                        blur: 24
                        offsetY: 10
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: Colors.indigo }
                            GradientStop { position: 1; color: Colors.violet }
                        }
                        FocusRing {
                            radius: height / 2 + 2
                            shown: mainButton.visualFocus
                        }
                    }
                }
            }

            // The message under the button: the promise, the step, or the summary.
            // One place, one message at a time: the message the phase asks for
            // (`wanted`) comes in only once the one on screen (`shown`) has faded
            // out, so the leaving text never overprints the arriving one.
            Item {
                id: message
                objectName: "easyMessage"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.max(idleMessage.implicitWidth, stepText.implicitWidth, summary.implicitWidth)
                // Never shorter than the promise, so the screen does not jump as the run starts.
                Layout.preferredHeight: Math.max(idleMessage.implicitHeight, shown === "summary" ? summary.implicitHeight : 0)

                readonly property string wanted: root.running ? "step" : root.done ? "summary" : "idle"
                property string shown: ""
                readonly property Item shownItem: shown === "step" ? stepText
                                                : shown === "summary" ? summary
                                                : shown === "idle" ? idleMessage : null

                function isOn(name) { return shown === name && wanted === name }
                // Once the message on screen has gone, the wanted one comes. Asked
                // when the wanted message changes and whenever a message has faded
                // out, once that change is through (the opacities themselves follow
                // `shown`).
                function handOver() {
                    if (shown !== wanted && (!shownItem || shownItem.opacity === 0))
                        shown = wanted
                }
                function handOverLater() { handOverTimer.restart() }
                Timer {
                    id: handOverTimer
                    interval: 0
                    onTriggered: message.handOver()
                }
                onWantedChanged: handOverLater()
                Component.onCompleted: handOver()

                UiText {
                    id: idleMessage
                    objectName: "idleMessage"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("One click. Halvery finds and clears only what's safe —") + "\n"
                          + qsTr("you'll see exactly what happened when it's done.")
                    font: Theme.callout
                    color: Theme.secondary
                    horizontalAlignment: Text.AlignHCenter
                    opacity: message.isOn("idle") ? 1 : 0
                    visible: opacity > 0
                    onOpacityChanged: if (opacity === 0) message.handOverLater()
                    Behavior on opacity { enabled: !Motion.reduceMotion; NumberAnimation { duration: 150 } }
                }

                UiText {
                    id: stepText
                    objectName: "stepText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Format.inlineText(root.step)
                    font: Theme.callout
                    color: Theme.secondary
                    horizontalAlignment: Text.AlignHCenter
                    opacity: message.isOn("step") ? 1 : 0
                    visible: opacity > 0
                    onOpacityChanged: if (opacity === 0) message.handOverLater()
                    Behavior on opacity { enabled: !Motion.reduceMotion; NumberAnimation { duration: 150 } }
                }

                ColumnLayout {
                    id: summary
                    objectName: "summary"
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    opacity: message.isOn("summary") ? 1 : 0
                    scale: message.isOn("summary") ? 1 : 0.97
                    visible: opacity > 0
                    onOpacityChanged: if (opacity === 0) message.handOverLater()
                    // In with the spring; out as quickly as the other messages.
                    Behavior on opacity {
                        enabled: !Motion.reduceMotion
                        Spring { response: message.isOn("summary") ? 0.5 : 0.25; dampingFraction: 1 }
                    }
                    Behavior on scale { enabled: !Motion.reduceMotion; Spring { response: 0.5; dampingFraction: 0.825 } }

                    SummaryLine {
                        objectName: "freedRow"
                        visible: root.freedNow >= 1
                        symbol: "checkmark.circle.fill"
                        tint: Colors.emerald
                        textName: "freedText"
                        text: qsTr("Freed %1 on your disk.").arg(Format.bytes(root.freedNow))
                    }

                    ColumnLayout {
                        objectName: "trashLines"
                        Layout.alignment: Qt.AlignHCenter
                        visible: root.inTrash >= 1
                        spacing: 6
                        UiText {
                            objectName: "trashText"
                            Layout.alignment: Qt.AlignHCenter
                            text: qsTr("Another %1 is waiting in the Trash.").arg(Format.bytes(root.inTrash))
                            font: Theme.callout
                            color: Theme.secondary
                        }
                        Button {
                            id: trashButton
                            objectName: "showTrashButton"
                            Layout.alignment: Qt.AlignHCenter
                            flat: true
                            padding: 2
                            text: qsTr("Show me the Trash")
                            Accessible.name: text
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                            onClicked: root.showTrash()
                            contentItem: Text {
                                text: trashButton.text
                                font.pixelSize: Theme.callout.pixelSize
                                font.underline: trashButton.hovered
                                color: Colors.indigo
                                Accessible.ignored: true
                            }
                            background: FocusRing {
                                shown: trashButton.visualFocus
                                radius: 4
                            }
                        }
                    }

                    SummaryLine {
                        objectName: "notClearedRow"
                        visible: root.failureText !== ""
                        symbol: "exclamationmark.triangle.fill"
                        tint: Colors.rose
                        textName: "notClearedText"
                        text: Format.inlineText(root.failureText)
                    }

                    SummaryLine {
                        objectName: "alreadyCleanRow"
                        visible: root.freedNow < 1 && root.inTrash < 1 && root.failureText === ""
                        symbol: "checkmark.seal.fill"
                        tint: Colors.emerald
                        textName: "alreadyCleanText"
                        text: qsTr("Your %1 is already clean — nothing safe needed clearing.").arg(Words.machine)
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }

        // The way to the full window, at the trailing edge.
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                id: everythingButton
                objectName: "showEverythingButton"
                flat: true
                text: qsTr("Show me everything")
                Accessible.name: text
                Accessible.description: tip
                readonly property string tip: qsTr("Switch to the full app with every tool — you can come back to this view from Settings.")
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: tip
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: root.showEverything()
                contentItem: RowLayout {
                    spacing: 5
                    SymbolIcon {
                        symbol: "slider.horizontal.3"
                        size: 13
                        color: Theme.secondary
                    }
                    Text {
                        text: everythingButton.text
                        font: Theme.callout
                        color: Theme.secondary
                        Accessible.ignored: true
                    }
                }
                background: FocusRing {
                    shown: everythingButton.visualFocus
                    radius: 4
                }
            }
        }
    }

    // A line of the summary: a symbol before a sentence in demi-bold.
    component SummaryLine: RowLayout {
        property alias symbol: icon.symbol
        property alias tint: icon.color
        property alias text: sentence.text
        property alias textName: sentence.objectName
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
        SymbolIcon {
            id: icon
            size: 18
        }
        UiText {
            id: sentence
            font.pixelSize: Theme.title3.pixelSize
            font.weight: Font.DemiBold
        }
    }
}
