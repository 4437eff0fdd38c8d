import QtQuick
import Qt5Compat.GraphicalEffects
import Zentrova

// A frosted-glass panel: blurs what lies behind it (Gaussian, 18 in both directions), tinted white at
// 10 %, a one-pixel white border at 16 %, corner radius 18.
//   backdrop   the item drawn behind the panel (what is blurred), a sibling or cousin of the panel,
//              never one of its ancestors; without one the panel is only tinted
//   content    the children (default property), placed 18 from the sides, 14 from the top, 16 from
//              the bottom; the panel takes their implicit size plus those margins
//
// A blur that wide leaves no detail a quarter-size copy would not hold: the backdrop is taken at a
// quarter of the size, blurred there (deviation 18 / 4) and drawn four times as large, which costs
// a sixteenth and looks the same. The blur starts after the window's first frame, so building its
// shader does not hold that frame up.
Item {
    id: panel
    property Item backdrop: null
    default property alias content: holder.data

    readonly property int reduction: 4

    implicitWidth: holder.childrenRect.width + 36
    implicitHeight: holder.childrenRect.height + 30

    FirstFrame {
        id: shown
        target: panel.Window.window
    }

    Item {
        id: small
        objectName: "glassBlur"
        width: panel.width / panel.reduction
        height: panel.height / panel.reduction
        scale: panel.reduction
        transformOrigin: Item.TopLeft
        visible: shown.done && panel.backdrop !== null

        // The part of the backdrop right behind the panel. Its position is read again whenever the
        // panel moves or changes size.
        ShaderEffectSource {
            id: behind
            anchors.fill: parent
            visible: false
            sourceItem: small.visible ? panel.backdrop : null
            textureSize: Qt.size(Math.ceil(small.width), Math.ceil(small.height))
            smooth: true
            sourceRect: {
                if (!panel.backdrop || panel.width <= 0 || panel.height <= 0)
                    return Qt.rect(0, 0, 0, 0)
                // Dependencies: the panel's geometry.
                const unused = panel.x + panel.y + panel.width + panel.height
                const p = panel.mapToItem(panel.backdrop, 0, 0)
                return Qt.rect(p.x, p.y, panel.width, panel.height)
            }
        }

        GaussianBlur {
            id: blurred
            anchors.fill: parent
            visible: false
            source: behind
            radius: 9
            samples: 19
            deviation: 18 / panel.reduction
        }

        // Half a small pixel inside the border: scaled up, the mask's soft edge ends under the
        // panel's border line instead of spilling past it.
        Rectangle {
            id: shape
            anchors.fill: parent
            anchors.margins: 0.5
            radius: 18 / panel.reduction - 0.5
            visible: false
        }

        OpacityMask {
            anchors.fill: parent
            source: blurred
            maskSource: shape
        }
    }

    Rectangle {
        objectName: "glassTint"
        anchors.fill: parent
        radius: 18
        color: Qt.rgba(1, 1, 1, 0.10)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.16)
    }

    Item {
        id: holder
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        anchors.topMargin: 14
        anchors.bottomMargin: 16
    }
}
