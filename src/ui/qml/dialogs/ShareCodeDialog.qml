import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// A profile's share code: the explanation, the mods that cannot travel in the code (when there are
// any: a heading, their names and why), the code in a framed box as selectable monospace text,
// "Cerrar", and the copy button whose label reads "¡Copiado!" for two seconds after each press.
DialogShell {
    id: dialog
    objectName: "shareCodeDialog"
    preferredWidth: 560

    ShareCodeDialogState {
        id: copyState
        code: dialog.content.code
    }

    contentItem: ColumnLayout {
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Icon {
                objectName: "shareIcon"
                name: "share"
                size: 24
                color: Theme.primary
            }
            Label {
                objectName: "dialogTitle"
                Layout.fillWidth: true
                text: dialog.content.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 20
                font.bold: true
            }
        }

        Label {
            objectName: "dialogText"
            Layout.fillWidth: true
            text: dialog.content.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textMuted
        }

        Rectangle {
            objectName: "untravelableBox"
            Layout.fillWidth: true
            visible: dialog.content.untravelable.length > 0
            implicitHeight: untravelableColumn.implicitHeight + 24
            radius: 12
            color: Qt.rgba(Theme.tertiary.r, Theme.tertiary.g, Theme.tertiary.b, 0.08)
            border.color: Qt.rgba(Theme.tertiary.r, Theme.tertiary.g, Theme.tertiary.b, 0.35)

            RowLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10
                Icon {
                    Layout.alignment: Qt.AlignTop
                    name: "warning"
                    size: 20
                    color: Theme.tertiary
                }
                ColumnLayout {
                    id: untravelableColumn
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        objectName: "untravelableHeading"
                        Layout.fillWidth: true
                        text: dialog.content.untravelableHeading
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.bold: true
                        color: Theme.textPrimary
                    }
                    Label {
                        objectName: "untravelableList"
                        Layout.fillWidth: true
                        text: dialog.content.untravelable.map(function (name) { return "• " + name }).join("\n")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 8
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                    }
                    Label {
                        objectName: "untravelableReason"
                        Layout.fillWidth: true
                        text: dialog.content.untravelableReason
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.textMuted
                        font.pixelSize: 13
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: Math.min(codeText.implicitHeight + 20, 180)
            radius: 12
            color: Theme.surface
            border.color: Theme.outline

            ScrollView {
                id: codeScroller
                anchors.fill: parent
                anchors.margins: 10
                contentWidth: availableWidth
                clip: true

                TextEdit {
                    id: codeText
                    objectName: "codeText"
                    width: codeScroller.availableWidth
                    text: dialog.content.code
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    color: Theme.textPrimary
                    selectionColor: Theme.primary
                    selectedTextColor: Theme.textOnPrimary
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: 12
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            DialogButton {
                objectName: "rejectButton"
                text: dialog.content.closeLabel
                onClicked: dialog.answer(true)
            }
            DialogButton {
                objectName: "copyButton"
                text: copyState.copyLabel
                iconName: copyState.copied ? "check" : "copy"
                filled: true
                onClicked: copyState.copy()
            }
        }
    }
}
