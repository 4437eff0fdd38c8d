import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// One text field with "Cancelar" and an accepting button; the answer is the field's text (the
// port trims it). Renaming, the manual version and the pasted modpack code use it; a field of
// more than one line wraps and grows up to that many lines.
DialogShell {
    id: dialog
    objectName: "textDialog"
    preferredWidth: 460

    readonly property bool multiLine: content.maxLines > 1

    function accept() {
        dialog.answer(multiLine ? area.text : field.text)
    }

    contentItem: ColumnLayout {
        spacing: 14

        Label {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            text: dialog.content.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.bold: true
        }

        Label {
            objectName: "dialogText"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.content.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textMuted
        }

        Label {
            objectName: "fieldLabel"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.content.fieldLabel
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.textMuted
        }

        TextField {
            id: field
            objectName: "textField"
            Layout.fillWidth: true
            visible: !dialog.multiLine
            focus: !dialog.multiLine
            text: dialog.content.initialText
            placeholderText: dialog.content.hint
            selectByMouse: true
            selectedTextColor: Theme.textOnPrimary
            onAccepted: dialog.accept()
        }

        TextArea {
            id: area
            objectName: "textArea"
            Layout.fillWidth: true
            // Up to maxLines lines of text, then it wraps without growing.
            Layout.preferredHeight: Math.min(implicitHeight,
                                             topPadding + bottomPadding + font.pixelSize * 1.4 * dialog.content.maxLines)
            visible: dialog.multiLine
            focus: dialog.multiLine
            text: dialog.content.initialText
            placeholderText: dialog.content.hint
            wrapMode: TextEdit.WrapAnywhere
            textFormat: TextEdit.PlainText
            selectByMouse: true
            selectedTextColor: Theme.textOnPrimary
            font.family: "DejaVu Sans Mono"
            clip: true
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            DialogButton {
                objectName: "rejectButton"
                text: dialog.content.cancelLabel
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "acceptButton"
                text: dialog.content.acceptLabel
                filled: true
                onClicked: dialog.accept()
            }
        }
    }

    // The field holds the keyboard focus, with its text selected so that typing replaces it.
    onOpened: {
        if (multiLine) {
            area.forceActiveFocus()
        } else {
            field.forceActiveFocus()
            field.selectAll()
        }
    }
}
