import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zentrova

// The browser's pager: a previous arrow, numbered buttons with gaps between non-neighbours, and a
// next arrow. Which numbers show is decided by AllModsModel.pageButtonsToShow.
//   buttons       page numbers from 0, with -1 where a gap stands
//   current       the page shown; its button is filled and disabled
//   loading       a search runs: every number button is disabled
//   canGoBack, canGoForward   whether the arrows are enabled
//   pageChosen(page)          a number or an arrow was pressed
RowLayout {
    id: pager
    objectName: "pager"
    property var buttons: []
    property int current: 0
    property bool loading: false
    property bool canGoBack: false
    property bool canGoForward: false
    signal pageChosen(int page)

    spacing: 6

    ToolButton {
        id: previousButton
        objectName: "pagerPrevious"
        enabled: pager.canGoBack
        FocusRing { shown: previousButton.visualFocus; inset: -2; radius: 8 }
        onClicked: pager.pageChosen(pager.current - 1)
        contentItem: Icon {
            name: "chevronLeft"
            size: 24
            color: parent.enabled ? Theme.textPrimary : Theme.textMuted
            opacity: parent.enabled ? 1 : 0.4
        }
    }

    Repeater {
        model: pager.buttons

        delegate: Item {
            id: slot
            required property int modelData
            readonly property bool gap: modelData < 0
            implicitWidth: gap ? gapLabel.implicitWidth + 8 : Math.max(40, numberButton.implicitWidth)
            implicitHeight: 36

            Label {
                id: gapLabel
                objectName: "pagerGap"
                anchors.centerIn: parent
                visible: slot.gap
                text: "…"
                color: Theme.textMuted
            }

            Button {
                id: numberButton
                objectName: "pagerButton"
                visible: !slot.gap
                anchors.fill: parent
                readonly property bool isCurrent: slot.modelData === pager.current
                text: String(slot.modelData + 1)
                enabled: !pager.loading && !isCurrent
                flat: true
                FocusRing { shown: numberButton.visualFocus; inset: -2; radius: 8 }
                topInset: 0
                bottomInset: 0
                leftPadding: 10
                rightPadding: 10
                implicitHeight: 36
                onClicked: pager.pageChosen(slot.modelData)
                background: Rectangle {
                    radius: 10
                    color: numberButton.isCurrent ? Theme.primaryContainer : "transparent"
                    border.width: 1
                    border.color: numberButton.isCurrent ? Theme.primary : Theme.outlineStrong
                    opacity: !numberButton.isCurrent && !numberButton.enabled ? 0.5 : 1
                }
                contentItem: Label {
                    text: numberButton.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.weight: numberButton.isCurrent ? Font.Bold : Font.Medium
                    color: numberButton.isCurrent ? Theme.primaryContainerText
                                                  : numberButton.enabled ? Theme.textPrimary : Theme.textMuted
                }
            }
        }
    }

    ToolButton {
        id: nextButton
        objectName: "pagerNext"
        enabled: pager.canGoForward
        FocusRing { shown: nextButton.visualFocus; inset: -2; radius: 8 }
        onClicked: pager.pageChosen(pager.current + 1)
        contentItem: Icon {
            name: "chevronRight"
            size: 24
            color: parent.enabled ? Theme.textPrimary : Theme.textMuted
            opacity: parent.enabled ? 1 : 0.4
        }
    }
}
