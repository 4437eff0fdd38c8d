import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zentrova

// A dialog's action in the main window's look: the positive action filled in the primary colour
// with dark bold letters (as "Jugar" and a card's "Instalar"), the others as text buttons in the
// primary colour (as "Ver todos").
//   filled      drawn filled
//   iconName    a key of Theme.icons shown before the label ("" for none)
//   fillColor   the fill of a filled button; labelColor: its letters and icon
Button {
    id: button
    property bool filled: false
    property string iconName
    property color fillColor: Theme.primary
    property color labelColor: filled ? Theme.textOnPrimary : Theme.primary

    highlighted: filled
    flat: !filled
    Material.accent: fillColor
    font.capitalization: Font.MixedCase

    FocusRing { shown: button.visualFocus; inset: -2; radius: 8 }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Icon {
                visible: button.iconName.length > 0
                name: button.iconName
                size: 18
                color: label.color
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                textFormat: Text.PlainText
                font.pixelSize: button.font.pixelSize
                font.weight: button.filled ? Font.Bold : Font.Medium
                color: button.enabled ? button.labelColor : Qt.rgba(1, 1, 1, 0.38)
            }
        }
    }
}
