import QtQuick
import QtQuick.Controls
import Zentrova

// A round icon button with a tooltip.
//   iconName   a key of Theme.icons; tip: the tooltip text
//   tonal      drawn on a faint primary fill (the header's secondary actions)
//   iconColor  the glyph's colour
ToolButton {
    id: button
    property string iconName
    property string tip
    property bool tonal: false
    property color iconColor: tonal ? Theme.primary : Theme.textPrimary

    implicitWidth: 40
    implicitHeight: 40
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 400

    contentItem: Icon {
        name: button.iconName
        size: 20
        color: button.iconColor
    }

    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: width / 2
        FocusRing { shown: button.visualFocus; radius: width / 2 }
        color: button.pressed ? Qt.rgba(1, 1, 1, 0.16)
                              : button.tonal ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, button.hovered ? 0.28 : 0.2)
                                             : button.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
    }
}
