import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The style's switch with a flat handle. The style draws each handle's shadow through a layer and
// an effect of its own, which a list of rows pays for every row it creates and every frame it
// draws; this one is two rectangles and a hover halo.
Switch {
    id: control

    indicator: Item {
        implicitWidth: 38
        implicitHeight: 32
        x: control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2

        Rectangle {
            width: parent.width
            height: 14
            radius: height / 2
            y: (parent.height - height) / 2
            color: control.enabled ? (control.checked ? control.Material.switchCheckedTrackColor
                                                      : control.Material.switchUncheckedTrackColor)
                                   : control.Material.switchDisabledTrackColor
        }

        Rectangle {
            id: handle
            x: Math.max(0, Math.min(parent.width - width, control.visualPosition * parent.width - width / 2))
            y: (parent.height - height) / 2
            width: 20
            height: 20
            radius: width / 2
            color: control.enabled ? (control.checked ? control.Material.switchCheckedHandleColor
                                                      : control.Material.switchUncheckedHandleColor)
                                   : control.Material.switchDisabledHandleColor
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.25)

            Behavior on x {
                enabled: !control.pressed
                SmoothedAnimation { duration: 300 }
            }

            // Where the style's ripple would be: a halo while hovered or pressed.
            Rectangle {
                anchors.centerIn: parent
                width: 32
                height: 32
                radius: width / 2
                z: -1
                visible: control.enabled && (control.hovered || control.down)
                color: control.checked ? control.Material.highlightedRippleColor : control.Material.rippleColor
            }
        }
    }
}
