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

        // The request names the file that draws it, beside this one.
        delegate: Loader {
            required property PromptRequest request

            Component.onCompleted: setSource(Qt.resolvedUrl(request.dialogFile), { "request": request })
        }
    }
}
