import QtQuick
import QtQuick.Dialogs
import Zentrova

// The platform's file picker (Qt's own when the platform offers none), for one file with the
// request's extensions. Its answer is the chosen file's URL, or none when it is cancelled.
FileDialog {
    id: picker
    objectName: "filePicker"

    required property PromptRequest request

    title: request.content.title
    fileMode: FileDialog.OpenFile
    nameFilters: {
        const extensions = request.content.extensions
        if (extensions.length === 0) {
            return []
        }
        const globs = extensions.map(extension => "*." + extension).join(" ")
        return ["Archivos " + extensions.map(extension => "." + extension).join(", ") + " (" + globs + ")"]
    }

    onAccepted: request.reply(selectedFile)
    onRejected: request.dismiss()

    Component.onCompleted: open()
}
