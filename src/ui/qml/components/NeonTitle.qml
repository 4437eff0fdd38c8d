import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Zentrova

// The glowing program title of the title bar: "Zentrova" in white with three glows of one colour
// (90 % with blur 6k, 60 % with blur 14k, 40 % with blur 26k). Entering it with the pointer replays a
// 900 ms sweep during which the glow flickers and its hue runs from 0 to 300 degrees.
//   t (read-only)        the sweep's value, 0 → 1
//   hovered (read-only)  the pointer is over the title
//   k, glowColor         the glow strength and colour now (ViewRules.neonK / neonColor)
Item {
    id: title
    objectName: "neonTitle"
    readonly property real t: clock.t
    readonly property bool hovered: hover.hovered
    readonly property real k: ViewRules.neonK(clock.t, hover.hovered)
    readonly property color glowColor: ViewRules.neonColor(clock.t, Theme.primary)

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8

    QtObject {
        id: clock
        property real t: 0
    }

    NumberAnimation {
        id: sweep
        target: clock
        property: "t"
        from: 0
        to: 1
        duration: 900
    }

    HoverHandler {
        id: hover
        onHoveredChanged: {
            if (hovered)
                sweep.restart()
        }
    }

    Label {
        id: label
        anchors.centerIn: parent
        text: "Zentrova"
        color: "white"
        font.pixelSize: 20
        font.weight: Font.Bold
        font.letterSpacing: 0.3
        // Drawn once more on top of its glows, so the letters stay crisp.
        z: 1
    }

    Repeater {
        model: [
            { "alpha": 0.4, "blur": 26 },
            { "alpha": 0.6, "blur": 14 },
            { "alpha": 0.9, "blur": 6 }
        ]
        delegate: DropShadow {
            required property var modelData
            anchors.fill: label
            source: label
            horizontalOffset: 0
            verticalOffset: 0
            transparentBorder: true
            radius: Math.min(64, modelData.blur * title.k)
            // Fixed, wide enough for the strongest flicker (k ≤ 2): changing it rebuilds the shader.
            samples: 1 + 2 * Math.ceil(modelData.blur * 2)
            color: Qt.rgba(title.glowColor.r, title.glowColor.g, title.glowColor.b, modelData.alpha)
        }
    }
}
