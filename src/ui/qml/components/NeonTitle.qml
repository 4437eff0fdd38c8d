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
//
// Blurring the text costs far more than anything else in the title bar on a software renderer, and
// a Gaussian blur of another radius is another shader to generate and build. So the three glows are
// blurred once, at k = 1 in the primary colour, after the window's first frame, and kept as a
// picture: k then scales the picture's strength and reach, and during a sweep a plain colour pass
// recolours it.
Item {
    id: title
    objectName: "neonTitle"
    readonly property real t: clock.t
    readonly property bool hovered: hover.hovered
    readonly property real k: ViewRules.neonK(clock.t, hover.hovered)
    readonly property color glowColor: ViewRules.neonColor(clock.t, Theme.primary)
    // Room around the letters for the widest glow at k = 1.
    readonly property int glowMargin: 30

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

    FirstFrame {
        id: shown
        target: title.Window.window
    }

    // The glows as drawn at k = 1; only ever seen through the picture below.
    Item {
        id: glowScene
        width: label.implicitWidth + 2 * title.glowMargin
        height: label.implicitHeight + 2 * title.glowMargin
        visible: false

        Label {
            id: glowText
            x: title.glowMargin
            y: title.glowMargin
            text: label.text
            color: Theme.primary
            font: label.font
            visible: false
        }

        // FastBlur's shaders ship ready-made; a Gaussian one of each radius would be generated and
        // compiled at every start.
        Repeater {
            model: shown.done ? [
                { "alpha": 0.4, "blur": 26 },
                { "alpha": 0.6, "blur": 14 },
                { "alpha": 0.9, "blur": 6 }
            ] : []
            delegate: FastBlur {
                required property var modelData
                anchors.fill: glowText
                source: glowText
                transparentBorder: true
                radius: modelData.blur
                opacity: modelData.alpha
            }
        }
    }

    ShaderEffectSource {
        id: glowPicture
        objectName: "neonGlowPicture"
        anchors.centerIn: label
        width: glowScene.width
        height: glowScene.height
        sourceItem: shown.done ? glowScene : null
        live: false
        recursive: false
        hideSource: true
        smooth: true
        visible: shown.done && !recolour.visible
        // k above 1 reaches further, below 1 glows fainter.
        opacity: Math.min(1, title.k)
        scale: 1 + 0.2 * Math.max(0, title.k - 1)

        // The picture is taken once (and once more just after, in case a glow's own layer was not
        // ready at the first take); again only when what it shows changes.
        Timer {
            running: shown.done
            interval: 150
            onTriggered: glowPicture.scheduleUpdate()
        }
        Connections {
            target: glowText
            function onImplicitWidthChanged() { glowPicture.scheduleUpdate() }
            function onImplicitHeightChanged() { glowPicture.scheduleUpdate() }
        }
    }

    // During a sweep: the same picture in the sweep's colour.
    ColorOverlay {
        id: recolour
        anchors.fill: glowPicture
        source: glowPicture
        visible: shown.done && title.t > 0 && title.t < 1
        color: title.glowColor
        opacity: glowPicture.opacity
        scale: glowPicture.scale
    }

    Label {
        id: label
        anchors.centerIn: parent
        text: "Zentrova"
        color: "white"
        font.pixelSize: 20
        font.weight: Font.Bold
        font.letterSpacing: 0.3
        // Drawn on top of its glows, so the letters stay crisp.
        z: 1
    }
}
