import QtQuick
import Qt5Compat.GraphicalEffects
import Zentrova

// A frosted-glass panel: blurs what lies behind it (Gaussian, 18 in both directions), tinted white at
// 10 %, a one-pixel white border at 16 %, corner radius 18.
//   backdrop   the item drawn behind the panel (what is blurred), a sibling or cousin of the panel,
//              never one of its ancestors; without one the panel is only tinted
//   content    the children (default property), placed 18 from the sides, 14 from the top, 16 from
//              the bottom; the panel takes their implicit size plus those margins
Item {
    id: panel
    property Item backdrop: null
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width + 36
    implicitHeight: holder.childrenRect.height + 30

    // The part of the backdrop right behind the panel. Its position is read again whenever the
    // panel moves or changes size.
    ShaderEffectSource {
        id: behind
        anchors.fill: parent
        visible: false
        sourceItem: panel.backdrop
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
        radius: 36
        samples: 73
        deviation: 18
    }

    Rectangle {
        id: shape
        anchors.fill: parent
        radius: 18
        visible: false
    }

    OpacityMask {
        anchors.fill: parent
        visible: panel.backdrop !== null
        source: blurred
        maskSource: shape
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
