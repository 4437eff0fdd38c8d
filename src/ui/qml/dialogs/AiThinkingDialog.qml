import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// Shown while the AI looks for the mods folder. Neither Escape nor a click beside it closes it;
// the flow closes it when the answer is in. A sparkle pulses and the dots run 1 to 4 every 1.4 s.
DialogShell {
    id: dialog
    objectName: "aiThinkingDialog"
    dismissable: false
    preferredWidth: 440

    // t runs from 0 to 1 once per period for as long as the dialog is open.
    property real t

    NumberAnimation on t {
        from: 0
        to: 1
        duration: 1400
        loops: Animation.Infinite
        running: dialog.visible
    }

    contentItem: ColumnLayout {
        spacing: 14

        Icon {
            objectName: "thinkingIcon"
            Layout.alignment: Qt.AlignHCenter
            name: "sparkle"
            size: 44
            color: Theme.primary
            scale: 1 + 0.12 * Math.sin(2 * Math.PI * dialog.t)
        }

        Label {
            objectName: "dialogText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: dialog.content.message + ".".repeat((Math.floor(4 * dialog.t) % 4) + 1)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.weight: Font.DemiBold
        }
    }
}
