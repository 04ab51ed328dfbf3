import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui
import Halvery.Overview

// One Smart Scan recommendation: what it is, what it would free, how risky it is,
// "Why?" with the explanation in a sheet, and Skip and Apply ("Got it" for one
// that only informs), with the apply's progress and outcome in place. Every kind
// is drawn by the same rules. It asks its owner to act through `skipRequested`
// and `applyRequested`; what it shows of an apply comes from the status inputs.
//
//     RecommendationCard { key: …; title: …; …; working: …; hasResult: …; onApplyRequested: … }
HoverLift {
    id: card
    objectName: "recommendationCard:" + key

    required property string key
    required property string title
    required property string oneLiner
    required property real estimatedSavings
    required property string riskLevel
    required property string icon
    required property color tint
    required property bool canApply
    // The explanation is worded when it is read; `explanationText()` reads it.
    required property var value
    // The apply status: running while `working`, then succeeded or failed.
    required property bool working
    required property string stage
    required property bool hasResult
    required property string resultMessage
    required property bool resultSuccess

    signal skipRequested()
    signal applyRequested()

    // "none", "running", "succeeded" or "failed".
    readonly property string applyState: working ? "running"
                                        : hasResult ? (resultSuccess ? "succeeded" : "failed")
                                        : "none"
    readonly property bool isRunning: applyState === "running"
    readonly property bool hasSucceeded: applyState === "succeeded"
    readonly property bool hasFailed: applyState === "failed"
    readonly property string applyLabel: isRunning ? qsTr("Applying") : hasFailed ? qsTr("Retry") : qsTr("Apply")
    // Nothing starts twice: not while it runs, nor while its success shows before
    // the recommendation leaves the list.
    readonly property bool applyEnabled: applyState === "none" || applyState === "failed"
    readonly property bool skipEnabled: !isRunning
    // A title may name a folder: drawn and read out on one line.
    readonly property string shownTitle: Format.inlineText(title)
    property bool showingExplanation: false

    // Gives the focus to the card's action (Apply, or "Got it"); false when none can take it.
    function focusAction(reason) {
        const button = applyButton.visible && applyButton.enabled ? applyButton
                     : gotItButton.visible ? gotItButton : null
        if (!button)
            return false
        button.forceActiveFocus(reason)
        return true
    }

    function explanationText() {
        return value ? Format.inlineLines(String(value.explanation)) : ""
    }

    liftBy: 2
    onShowingExplanationChanged: {
        if (showingExplanation) {
            explanation.text = explanationText()
            why.open()
        } else {
            why.close()
        }
    }
    Accessible.role: Accessible.ListItem
    Accessible.name: shownTitle

    GlassCard {
        cornerRadius: 14
        padding: 18
        tint: card.tint

        ColumnLayout {
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                spacing: 14
                RecommendationIconTile {
                    Layout.alignment: Qt.AlignTop
                    icon: card.icon
                    tint: card.tint
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 4
                    UiText {
                        objectName: "recommendationTitle"
                        Layout.fillWidth: true
                        text: card.shownTitle
                        font: Theme.headline
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    UiText {
                        Layout.fillWidth: true
                        text: Format.inlineText(card.oneLiner)
                        font: Theme.callout
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        visible: text !== ""
                    }
                }
                ColumnLayout {
                    objectName: "savingsColumn"
                    Layout.alignment: Qt.AlignTop | Qt.AlignRight
                    visible: card.estimatedSavings >= 1
                    spacing: 0
                    UiText {
                        objectName: "savingsAmount"
                        Layout.alignment: Qt.AlignRight
                        text: Format.bytes(card.estimatedSavings)
                        font.pixelSize: 22
                        font.bold: true
                    }
                    UiText {
                        Layout.alignment: Qt.AlignRight
                        text: qsTr("est. savings")
                        font.pixelSize: Theme.caption2.pixelSize
                        font.capitalization: Font.AllUppercase
                        font.letterSpacing: 0.5
                        color: Theme.tertiary
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                RecommendationRiskBadge {
                    risk: card.riskLevel
                }
                Item { Layout.fillWidth: true }
                Button {
                    id: whyButton
                    objectName: "whyButton:" + card.key
                    flat: true
                    text: qsTr("Why?")
                    font: Theme.callout
                    palette.buttonText: Theme.secondary
                    Accessible.name: text
                    Accessible.description: card.shownTitle
                    onClicked: card.showingExplanation = true
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    FocusRing { shown: whyButton.visualFocus }
                }
                Button {
                    id: skipButton
                    objectName: "skipButton:" + card.key
                    visible: card.canApply
                    enabled: card.skipEnabled
                    text: qsTr("Skip")
                    font: Theme.callout
                    Accessible.name: text
                    Accessible.description: card.shownTitle
                    onClicked: card.skipRequested()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    FocusRing { shown: skipButton.visualFocus }
                }
                OverviewActionButton {
                    id: applyButton
                    objectName: "applyButton:" + card.key
                    visible: card.canApply
                    enabled: card.applyEnabled
                    busy: card.isRunning
                    symbol: card.hasFailed ? "arrow.clockwise" : "sparkles"
                    text: card.applyLabel
                    Accessible.description: card.shownTitle
                    onClicked: card.applyRequested()
                }
                Button {
                    id: gotItButton
                    objectName: "gotItButton:" + card.key
                    visible: !card.canApply
                    text: qsTr("Got it")
                    font: Theme.callout
                    Accessible.name: text
                    Accessible.description: card.shownTitle
                    onClicked: card.skipRequested()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    FocusRing { shown: gotItButton.visualFocus }
                }
            }

            // The apply's stage or outcome; takes no space while there is none.
            RowLayout {
                objectName: "statusRow"
                Layout.fillWidth: true
                visible: card.applyState !== "none"
                spacing: 8
                Accessible.role: Accessible.StaticText
                Accessible.name: statusText.text
                OverviewSpinner {
                    visible: card.isRunning
                    size: 12
                }
                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    visible: card.hasSucceeded || card.hasFailed
                    symbol: card.hasSucceeded ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                    size: 13
                    color: card.hasSucceeded ? Colors.emerald : Colors.rose
                }
                UiText {
                    id: statusText
                    objectName: "statusText"
                    Layout.fillWidth: true
                    text: card.isRunning ? card.stage : card.resultMessage
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: card.hasSucceeded ? Font.Medium : Font.Normal
                    color: card.hasFailed ? Colors.rose : Theme.secondary
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
            }

            Sheet {
                id: why
                objectName: "whySheet:" + card.key
                title: card.title
                implicitWidth: 480
                onClosed: card.showingExplanation = false
                onOpened: whyClose.forceActiveFocus(Qt.TabFocusReason) // drawn with its focus ring

                ColumnLayout {
                    width: why.availableWidth
                    spacing: 16
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        RecommendationIconTile {
                            icon: card.icon
                            tint: card.tint
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            UiText {
                                objectName: "whyTitle"
                                Layout.fillWidth: true
                                text: card.shownTitle
                                font: Theme.headline
                                wrapMode: Text.Wrap
                            }
                            RecommendationRiskBadge {
                                risk: card.riskLevel
                            }
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: Theme.separator
                    }
                    Flickable {
                        id: explanationScroll
                        objectName: "whyScroll"
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(280, explanation.implicitHeight)
                        contentWidth: width
                        contentHeight: explanation.implicitHeight
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar { policy: explanationScroll.contentHeight > explanationScroll.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
                        UiText {
                            id: explanation
                            objectName: "whyExplanation"
                            width: explanationScroll.width - 12
                            font: Theme.callout
                            wrapMode: Text.Wrap
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Item { Layout.fillWidth: true }
                        Button {
                            id: whyClose
                            objectName: "whyClose"
                            text: qsTr("Close")
                            Accessible.name: text
                            onClicked: why.close()
                            Keys.onReturnPressed: why.close()
                            Keys.onEnterPressed: why.close()
                            FocusRing { shown: whyClose.visualFocus }
                        }
                    }
                }
            }
        }
    }
}
