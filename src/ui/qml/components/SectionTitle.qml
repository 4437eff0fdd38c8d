import QtQuick
import QtQuick.Controls
import Zentrova

// A section's title with its icon in the primary colour.
//   iconName (a key of Theme.icons), title
Row {
    property string iconName
    property string title
    spacing: 10
    Icon { name: parent.iconName; size: 22; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
    Label {
        text: parent.title
        font.pixelSize: 18
        font.weight: Font.Bold
        color: Theme.textPrimary
        anchors.verticalCenter: parent.verticalCenter
    }
}
