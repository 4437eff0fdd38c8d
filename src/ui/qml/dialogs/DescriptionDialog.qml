import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Zentrova

// A mod's or a file's description: a header band with the picture (or a plain band when there is
// none or it fails), darkened towards its bottom, with the name, the dimmed line and the chips at
// its bottom left; the text scrolling below; "Cerrar" and the filled download button at the
// bottom right. The three kinds differ only in their sizes.
DialogShell {
    id: dialog
    objectName: "descriptionDialog"
    padding: 0

    readonly property bool fileKind: request.kindId === PromptRequest.FileDescription
    readonly property bool nexusKind: request.kindId === PromptRequest.NexusDescription
    readonly property real bandHeight: fileKind ? 150 : (nexusKind ? 250 : 160)

    preferredWidth: fileKind ? 560 : 700
    maxWidth: fileKind ? 600 : 740
    maxHeight: fileKind ? 560 : 740
    // These dialogs keep their size whatever the length of the text, which scrolls.
    implicitHeight: fileKind ? 520 : (nexusKind ? 720 : 600)

    background: Rectangle {
        radius: 20
        color: Theme.surfaceRaised
        border.color: Theme.outline
    }

    contentItem: Item {
        id: frame

        // The band's picture and corners are clipped to the dialog's rounded shape.
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: frame.width
                height: frame.height
                radius: 20
            }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Rectangle {
                objectName: "headerBand"
                Layout.fillWidth: true
                Layout.preferredHeight: dialog.bandHeight
                color: Theme.surfaceRaised

                Image {
                    id: picture
                    objectName: "headerPicture"
                    anchors.fill: parent
                    source: dialog.content.pictureUrl
                    visible: status === Image.Ready
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: true
                }

                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: "#00000000" }
                        GradientStop { position: 0.45; color: "#33000000" }
                        GradientStop { position: 1.0; color: "#D9000000" }
                    }
                }

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 20
                    spacing: 6

                    Label {
                        objectName: "dialogTitle"
                        Layout.fillWidth: true
                        text: dialog.content.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: "white"
                        font.pixelSize: dialog.fileKind ? 20 : 26
                        font.bold: true
                    }
                    Label {
                        objectName: "byline"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: dialog.content.byline
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Qt.rgba(1, 1, 1, 0.7)
                    }
                    Flow {
                        Layout.fillWidth: true
                        visible: dialog.content.chips.length > 0
                        spacing: 6
                        Repeater {
                            model: dialog.content.chips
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
            }

            ScrollView {
                id: scroller
                objectName: "descriptionScroller"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 20
                Layout.bottomMargin: 0
                contentWidth: availableWidth
                clip: true

                Label {
                    objectName: "dialogText"
                    width: scroller.availableWidth
                    text: dialog.content.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.3
                    color: Theme.textPrimary
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                Layout.margins: 16
                spacing: 8

                DialogButton {
                    objectName: "rejectButton"
                    text: dialog.content.closeLabel
                    onClicked: dialog.answer(false)
                }
                DialogButton {
                    objectName: "acceptButton"
                    text: dialog.content.acceptLabel
                    iconName: "download"
                    filled: true
                    onClicked: dialog.answer(true)
                }
            }
        }
    }
}
