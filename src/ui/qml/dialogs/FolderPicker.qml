import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// The mods-folder picker, drawn in the window: the whole title, the folder it stands in (typed
// paths work too), its subfolders with their dates, a way up, a new folder made where it stands,
// and "Elegir esta carpeta", which takes the folder it stands in even when it holds nothing. Its
// answer is the chosen folder's URL, or none when it is cancelled.
DialogShell {
    id: dialog
    objectName: "folderPicker"
    preferredWidth: 640
    maxWidth: 720
    maxHeight: 680

    FolderBrowser {
        id: browser
        Component.onCompleted: open(dialog.content.startFolder)
    }

    property bool creating: false

    function createTyped() {
        if (browser.createFolder(newFolderField.text)) {
            newFolderField.text = ""
            dialog.creating = false
        }
    }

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

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            IconButton {
                objectName: "folderUpButton"
                iconName: "arrowUpward"
                tip: "Subir a la carpeta de arriba"
                enabled: browser.canGoUp
                opacity: enabled ? 1 : 0.38
                Accessible.name: "Subir"
                onClicked: browser.up()
            }

            TextField {
                id: pathField
                objectName: "folderPathField"
                Layout.fillWidth: true
                text: browser.folder
                placeholderText: "Escribe una ruta y pulsa Intro"
                selectByMouse: true
                selectedTextColor: Theme.textOnPrimary
                onAccepted: {
                    if (!browser.go(text)) {
                        text = Qt.binding(() => browser.folder)
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 300
            Layout.minimumHeight: 140
            radius: 12
            color: Theme.surface
            border.color: Theme.outline
            clip: true

            ListView {
                id: list
                objectName: "folderList"
                anchors.fill: parent
                anchors.margins: 4
                model: browser
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                onModelChanged: positionViewAtBeginning()
                Connections {
                    target: browser
                    function onFolderChanged() { list.positionViewAtBeginning() }
                }

                delegate: ItemDelegate {
                    objectName: "folderRow"
                    required property int index
                    required property string name
                    required property string modified
                    required property string path
                    width: ListView.view.width
                    height: 44
                    Accessible.name: name
                    onClicked: browser.enter(index)

                    contentItem: RowLayout {
                        spacing: 10
                        Icon {
                            name: "folder"
                            size: 20
                            color: Theme.primary
                        }
                        Label {
                            Layout.fillWidth: true
                            text: name
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            color: Theme.textPrimary
                        }
                        Label {
                            text: modified
                            textFormat: Text.PlainText
                            color: Theme.textMuted
                            font.pixelSize: 13
                        }
                    }
                }
            }

            Label {
                objectName: "emptyFolderText"
                anchors.centerIn: parent
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                visible: list.count === 0
                text: browser.folder.length > 0 ? "Esta carpeta no tiene subcarpetas. Puedes elegirla tal como está o crear una nueva."
                                                : "No hay unidades que mostrar."
                wrapMode: Text.Wrap
                color: Theme.textMuted
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: dialog.creating
            spacing: 8

            TextField {
                id: newFolderField
                objectName: "newFolderField"
                Layout.fillWidth: true
                placeholderText: "Nombre de la carpeta nueva (por ejemplo plugins o BepInEx/plugins)"
                selectByMouse: true
                selectedTextColor: Theme.textOnPrimary
                onAccepted: dialog.createTyped()
            }
            DialogButton {
                objectName: "createFolderButton"
                text: "Crear"
                iconName: "check"
                onClicked: dialog.createTyped()
            }
        }

        Label {
            objectName: "folderProblem"
            Layout.fillWidth: true
            visible: browser.problem.length > 0
            text: browser.problem
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.danger
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            DialogButton {
                objectName: "newFolderButton"
                text: "Nueva carpeta"
                iconName: "createNewFolder"
                enabled: browser.folder.length > 0
                onClicked: {
                    dialog.creating = !dialog.creating
                    if (dialog.creating) {
                        newFolderField.forceActiveFocus()
                    }
                }
            }
            Item { Layout.fillWidth: true }
            DialogButton {
                objectName: "cancelButton"
                text: "Cancelar"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "chooseFolderButton"
                text: "Elegir esta carpeta"
                iconName: "check"
                filled: true
                enabled: browser.folder.length > 0
                onClicked: dialog.answer(browser.folderUrl())
            }
        }
    }
}
