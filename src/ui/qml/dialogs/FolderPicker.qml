import QtQuick
import QtQuick.Dialogs
import Zentrova

// The platform's folder picker (Qt's own when the platform offers none). Its answer is the chosen
// folder's URL, or none when it is cancelled.
FolderDialog {
    id: picker
    objectName: "folderPicker"

    required property PromptRequest request

    title: request.content.title

    onAccepted: request.reply(selectedFolder)
    onRejected: request.dismiss()

    Component.onCompleted: open()
}
