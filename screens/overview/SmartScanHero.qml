import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui
import Halvery.Overview

// The card from which the Overview starts a Smart Scan and reports on it: a large
// call to action before the first scan and during every scan, then a one-line
// completed row with a summary and "Re-scan". It keeps no state: it shows what it
// is given and asks for a scan through `startRequested`.
//
//     SmartScanHero { isScanning: …; hasScanned: …; scanProgress: …; visibleCount: …
//                     totalReclaimed: …; totalPendingInTrash: …; onStartRequested: service.startScan() }
ColumnLayout {
    id: hero
    objectName: "smartScanHero"

    required property bool isScanning
    required property bool hasScanned
    required property string scanProgress
    required property int visibleCount
    required property real totalReclaimed
    required property real totalPendingInTrash
    signal startRequested()

    readonly property bool completed: hasScanned && !isScanning

    // Gives the focus to the scan button on show (Start or Re-scan).
    function focusScanButton(reason) {
        (completed ? rescanButton : startButton).forceActiveFocus(reason)
    }
    // "3 recommendations · reclaimed 2.1 GB this session · 480 MB waiting in Trash"
    readonly property string summaryLine: {
        const parts = [visibleCount === 1 ? qsTr("1 recommendation") : qsTr("%1 recommendations").arg(visibleCount)]
        if (totalReclaimed >= 1)
            parts.push(qsTr("reclaimed %1 this session").arg(Format.bytes(totalReclaimed)))
        if (totalPendingInTrash >= 1)
            parts.push(qsTr("%1 waiting in Trash").arg(Format.bytes(totalPendingInTrash)))
        return parts.join(" · ")
    }

    spacing: 14

    // Before the first scan and while any scan runs.
    ColumnLayout {
        objectName: "heroCallToAction"
        visible: !hero.completed
        Layout.fillWidth: true
        // As wide as the card, whatever its rows ask for.
        Layout.maximumWidth: Infinity
        Layout.topMargin: 28
        Layout.bottomMargin: 28
        spacing: 18

        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 84
            implicitHeight: 84
            ShadowShape {
                radius: 0.22 * 84
                fill: Colors.indigo
                shadowColor: Theme.withAlpha(Colors.indigo, 0.25)
                shadowBlur: 24
                shadowOffsetY: 10
            }
            HalveryMark {
                objectName: "heroMark"
                anchors.fill: parent
                isScanning: hero.isScanning
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            spacing: 6
            UiText {
                objectName: "heroTitle"
                Layout.alignment: Qt.AlignHCenter
                text: hero.isScanning ? qsTr("Smart Scan in progress…") : qsTr("Run a Smart Scan")
                font.pixelSize: 22
                font.bold: true
                Accessible.role: Accessible.Heading
            }
            UiText {
                objectName: "heroSubtitle"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 380
                Layout.fillWidth: true
                text: hero.isScanning ? Format.inlineText(hero.scanProgress)
                                      : qsTr("About 30 seconds. Halvery finds everything safe to clean up and suggests what to do.")
                font: Theme.callout
                color: Theme.secondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        Button {
            id: startButton
            objectName: "startScanButton"
            Layout.alignment: Qt.AlignHCenter
            enabled: !hero.isScanning
            text: hero.isScanning ? qsTr("Scanning") : qsTr("Start Smart Scan")
            Accessible.name: text
            leftPadding: 18
            rightPadding: 18
            topPadding: 11
            bottomPadding: 11
            onClicked: hero.startRequested()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()

            contentItem: RowLayout {
                spacing: 8
                OverviewSpinner {
                    visible: hero.isScanning
                    size: 14
                    color: "white"
                }
                SymbolIcon {
                    visible: !hero.isScanning
                    symbol: "sparkles"
                    size: 14
                    color: "white"
                }
                Text {
                    text: startButton.text
                    font.pixelSize: Theme.callout.pixelSize
                    font.weight: Font.DemiBold
                    color: "white"
                    Accessible.ignored: true
                }
            }
            background: Item {
                ShadowShape {
                    radius: height / 2
                    gradientFrom: Colors.indigo
                    gradientTo: Colors.violet
                    shadowColor: Theme.withAlpha(Colors.indigo, 0.35)
                    shadowBlur: 16
                    shadowOffsetY: 6
                }
                FocusRing { shown: startButton.visualFocus; radius: height / 2 + 2 }
            }
        }
    }

    // Once a scan has finished, while none runs.
    GlassCard {
        objectName: "heroCompletedRow"
        visible: hero.completed
        Layout.fillWidth: true
        cornerRadius: 14
        padding: 14
        tint: null

        RowLayout {
            spacing: 14
            HalveryMark {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                isScanning: false
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                UiText {
                    text: qsTr("Smart Scan complete")
                    font.pixelSize: Theme.callout.pixelSize
                    font.weight: Font.DemiBold
                }
                UiText {
                    objectName: "heroSummary"
                    Layout.fillWidth: true
                    text: Format.inlineText(hero.summaryLine)
                    font: Theme.caption
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
            }
            Button {
                id: rescanButton
                objectName: "rescanButton"
                text: qsTr("Re-scan")
                Accessible.name: text
                onClicked: hero.startRequested()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                contentItem: RowLayout {
                    spacing: 6
                    SymbolIcon {
                        symbol: "arrow.clockwise"
                        size: 13
                        color: Theme.primary
                    }
                    Text {
                        text: rescanButton.text
                        font: Theme.callout
                        color: Theme.primary
                        Accessible.ignored: true
                    }
                }
                FocusRing { shown: rescanButton.visualFocus }
            }
        }
    }
}
