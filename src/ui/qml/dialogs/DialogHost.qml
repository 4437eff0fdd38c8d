import QtQuick
import Zentrova

// The window's one dialog host. Every question a flow asks arrives in the PromptHost's list and
// is drawn here by the dialog of its kind; a dialog opened while another is open (a file's
// description over the file chooser) stacks above it. The host answers whatever is still open
// when it goes away, so closing the window with a dialog open ends every waiting flow.
Item {
    id: host
    objectName: "dialogHost"

    // The state whose flows ask through this host.
    property HomePageState home
    readonly property PromptHost prompts: promptHost

    // Which dialog draws which kind of request; kinds that look alike share a dialog.
    readonly property var dialogFiles: ({
        "confirm": "QuestionDialog",
        "downloadSource": "QuestionDialog",
        "dependencies": "QuestionDialog",
        "askText": "TextDialog",
        "modpackCode": "TextDialog",
        "choose": "ChoiceDialog",
        "notify": "NoticeDialog",
        "pickFile": "FilePicker",
        "pickFolder": "FolderPicker",
        "verification": "VerificationReportDialog",
        "bepInExErrors": "BepInExErrorsDialog",
        "newProfile": "NewProfileDialog",
        "locateGame": "LocateGameDialog",
        "aiThinking": "AiThinkingDialog",
        "fileChooser": "FileChooserSheet",
        "fileDescription": "DescriptionDialog",
        "nexusDescription": "DescriptionDialog",
        "thunderstoreDescription": "DescriptionDialog",
        "shareCode": "ShareCodeDialog",
        "installedModCard": "InstalledModCard"
    })

    PromptHost {
        id: promptHost
        objectName: "promptHost"
        home: host.home
    }

    Repeater {
        id: dialogs
        model: promptHost.requests

        // When the top dialog closes, the one below gets the keyboard back.
        onItemRemoved: Qt.callLater(function() {
            for (let i = dialogs.count - 1; i >= 0; --i) {
                const dialog = dialogs.itemAt(i) ? dialogs.itemAt(i).item : null
                if (dialog && dialog.takeFocus !== undefined) {
                    dialog.takeFocus()
                    return
                }
            }
        })

        delegate: Loader {
            required property var request
            required property string kind

            Component.onCompleted: {
                const file = host.dialogFiles[kind]
                if (file === undefined) {
                    console.warn("No dialog for the request kind", kind)
                    request.dismiss()
                    return
                }
                setSource(Qt.resolvedUrl(file + ".qml"), { "request": request })
            }
        }
    }
}
