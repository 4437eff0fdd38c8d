import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// A title and a list of options; a click on one answers with its index.
DialogShell {
    id: dialog
    objectName: "choiceDialog"
    preferredWidth: 440

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            text: dialog.content.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.bold: true
        }

        Repeater {
            model: dialog.content.options

            ItemDelegate {
                id: option
                required property string modelData
                required property int index
                objectName: "choiceOption"
                Layout.fillWidth: true
                text: modelData
                contentItem: RowLayout {
                    spacing: 10
                    Label {
                        Layout.fillWidth: true
                        text: option.modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    Icon {
                        name: "chevronRight"
                        color: Theme.primary
                    }
                }
                background: Rectangle {
                    implicitHeight: 48
                    radius: 12
                    color: option.pressed ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16)
                                          : option.hovered || option.visualFocus ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                                                                                 : Qt.rgba(1, 1, 1, 0.03)
                    border.color: option.hovered || option.visualFocus ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.5) : Theme.outline
                }
                onClicked: dialog.answer(index)
            }
        }
    }
}
