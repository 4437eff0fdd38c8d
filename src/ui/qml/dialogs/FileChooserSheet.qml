import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// The files of a Nexus mod, in a sheet that rises from the bottom of the window: the mod's name,
// the note on the manual download, "Elige el archivo a instalar:" with the game's platform chip,
// and one card per file. "Descargar" answers with the file's index; a tap on a card opens that
// file's description over the sheet, which stays open.
DialogShell {
    id: sheet
    objectName: "fileChooserSheet"
    anchors.centerIn: undefined
    preferredWidth: 760
    maxWidth: 760
    // How far the sheet still lies below its place, as a share of its height: the entrance
    // animates this instead of y, so that y keeps following the sheet's height (which grows while
    // the cards are laid out) and the sheet always ends at the window's bottom edge.
    property real lowered: 0
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height * (1 - lowered) : 0
    height: parent ? Math.min(implicitHeight, parent.height * 0.9) : implicitHeight
    topPadding: 12

    background: Rectangle {
        color: Theme.surfaceRaised
        border.color: Theme.outline
        radius: 24
        // Square corners where the sheet meets the window's bottom edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 24
            color: parent.color
        }
    }

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "lowered"; from: 1; to: 0; duration: 260; easing.type: Easing.OutCubic }
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160 }
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        // The sheet's grip.
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 12
            implicitWidth: 36
            implicitHeight: 4
            radius: 2
            color: Theme.outline
        }

        ScrollView {
            id: scroller
            objectName: "fileChooserScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: column.implicitHeight
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                id: column
                width: scroller.availableWidth - 4
                spacing: 14

                Label {
                    objectName: "dialogTitle"
                    Layout.fillWidth: true
                    text: sheet.content.modName
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 24
                    font.bold: true
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: noteRow.implicitHeight + 24
                    radius: 12
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10)
                    border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.25)

                    RowLayout {
                        id: noteRow
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 10
                        Icon {
                            objectName: "noteIcon"
                            Layout.alignment: Qt.AlignTop
                            name: "info"
                            size: 20
                            color: Theme.primary
                        }
                        Label {
                            objectName: "sheetNote"
                            Layout.fillWidth: true
                            text: sheet.content.note
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            lineHeight: 1.2
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Label {
                        objectName: "chooseLabel"
                        text: sheet.content.chooseLabel
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                    }
                    MiniChip {
                        objectName: "platformChip"
                        readonly property var chip: sheet.content.platformChip || ({ text: "", accent: false, danger: false })
                        visible: !!sheet.content.platformChip
                        text: chip.text
                        accent: chip.accent
                        danger: chip.danger
                    }
                    Item { Layout.fillWidth: true }
                }

                Repeater {
                    model: sheet.content.files

                    Rectangle {
                        id: card
                        required property var modelData
                        required property int index
                        objectName: "fileCard"
                        readonly property bool old: modelData.oldVersion
                        readonly property bool mismatch: !old && modelData.platformMismatch
                        Layout.fillWidth: true
                        implicitHeight: cardRow.implicitHeight + 24
                        radius: 14
                        readonly property color tint: old ? sheet.dangerColor : sheet.warningColor
                        color: old || mismatch ? Qt.rgba(tint.r, tint.g, tint.b, 0.10)
                                               : (cardArea.containsMouse && modelData.opensDescription ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.03))
                        border.color: old || mismatch ? Qt.rgba(tint.r, tint.g, tint.b, 0.55)
                                                      : cardArea.containsMouse && modelData.opensDescription ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.45)
                                                                                                             : Theme.outline

                        MouseArea {
                            id: cardArea
                            objectName: "fileCardArea"
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: card.modelData.opensDescription ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: {
                                if (card.modelData.opensDescription) {
                                    sheet.request.openDescription(card.index)
                                }
                            }
                        }

                        RowLayout {
                            id: cardRow
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 12

                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                implicitWidth: 36
                                implicitHeight: 36
                                radius: 18
                                readonly property color tone: card.old ? sheet.dangerColor : Theme.primary
                                color: Qt.rgba(tone.r, tone.g, tone.b, 0.16)
                                Icon {
                                    objectName: card.old ? "oldVersionIcon" : "fileOkIcon"
                                    anchors.centerIn: parent
                                    name: card.old ? "warning" : "check"
                                    size: 20
                                    color: parent.tone
                                }
                            }

                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                Label {
                                    objectName: "fileName"
                                    Layout.fillWidth: true
                                    text: card.modelData.name
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.weight: Font.DemiBold
                                }
                                Label {
                                    objectName: "fileNameStem"
                                    Layout.fillWidth: true
                                    text: card.modelData.fileNameStem
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pixelSize: 12
                                    color: card.old ? sheet.dangerColor : Theme.textMuted
                                }
                                Flow {
                                    Layout.fillWidth: true
                                    Layout.topMargin: 2
                                    spacing: 6
                                    visible: card.modelData.chips.length > 0
                                    Repeater {
                                        model: card.modelData.chips
                                        MiniChip {
                                            required property var modelData
                                            objectName: "miniChip"
                                            text: modelData.text
                                            accent: modelData.accent
                                            danger: modelData.danger
                                        }
                                    }
                                }
                            }

                            DialogButton {
                                objectName: "downloadButton"
                                Layout.alignment: Qt.AlignVCenter
                                text: card.modelData.downloadLabel
                                iconName: "download"
                                filled: true
                                // An old version's button is dark red, with light letters.
                                fillColor: card.old ? "#991B1B" : Theme.primary
                                labelColor: card.old ? "#FEE2E2" : Theme.textOnPrimary
                                onClicked: sheet.answer(card.index)
                            }
                        }
                    }
                }
            }
        }
    }
}
