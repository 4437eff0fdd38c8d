import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects
import Zentrova

// The early-access notice: a modal card over a 75 % black shade that only its button closes. It
// grows in over 280 ms; its badge pulses and a highlight sweeps across it, 1600 ms a sweep, three
// times, then rests: the notice may stay open for long, and an endless animation would keep the
// program busy drawing all that time. Open it with open(); nothing is stored, so every start shows
// it again.
//   sweep (read-only)  the badge animation's value t, 0 → 1 in each sweep, 1 at rest
//   sweeps             how many times the badge sweeps each time the notice opens
Popup {
    id: notice
    objectName: "earlyAccessNotice"
    modal: true
    dim: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (parent ? parent.width : 420) - 32)
    padding: 32
    readonly property real sweep: badgeClock.t
    property int sweeps: 3

    Overlay.modal: Rectangle {
        objectName: "earlyAccessShade"
        color: Qt.rgba(0, 0, 0, 0.75)
    }

    background: Rectangle {
        radius: 24
        color: Theme.surfaceRaised
        border.width: 1
        border.color: Theme.outline
    }

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 280; easing.type: Easing.OutQuad }
            NumberAnimation { property: "scale"; from: 0.85; to: 1; duration: 280; easing.type: Easing.OutBack }
        }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 160; easing.type: Easing.OutQuad }
    }

    QtObject {
        id: badgeClock
        property real t: 0
    }

    NumberAnimation {
        id: badgeAnimation
        objectName: "earlyAccessBadgeAnimation"
        target: badgeClock
        property: "t"
        from: 0
        to: 1
        duration: 1600
        loops: notice.sweeps
        running: notice.visible
    }

    contentItem: Column {
        spacing: 18

        Item {
            id: badge
            objectName: "earlyAccessBadge"
            anchors.horizontalCenter: parent.horizontalCenter
            width: badgeLabel.implicitWidth + 32
            height: badgeLabel.implicitHeight + 12

            RectangularGlow {
                anchors.fill: pill
                glowRadius: 18
                spread: 0.1
                cornerRadius: pill.radius + glowRadius
                color: "#7C3AED"
                opacity: ViewRules.pulseOpacity(badgeClock.t)
            }

            Rectangle {
                id: pill
                anchors.fill: parent
                radius: 20
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: "#7C3AED" }
                    GradientStop { position: 1.0; color: "#6366F1" }
                }
            }

            // The label painted with a moving highlight.
            Label {
                id: badgeLabel
                objectName: "earlyAccessBadgeText"
                anchors.centerIn: parent
                text: "EARLY ACCESS"
                color: "white"
                font.pixelSize: 11
                font.weight: Font.ExtraBold
                font.letterSpacing: 2.5
                layer.enabled: true
                layer.effect: LinearGradient {
                    readonly property var sweepStops: ViewRules.sweepStops(badgeClock.t)
                    start: Qt.point(0, 0)
                    end: Qt.point(width, 0)
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: "#DDD6FE" }
                        GradientStop { position: sweepStops[0]; color: "#DDD6FE" }
                        GradientStop { position: sweepStops[1]; color: "white" }
                        GradientStop { position: sweepStops[2]; color: "#DDD6FE" }
                        GradientStop { position: 1.0; color: "#DDD6FE" }
                    }
                }
            }
        }

        // The rocket is a glyph of the bundled icon font: an emoji would be a box on a system
        // without an emoji font.
        Icon {
            objectName: "earlyAccessRocket"
            anchors.horizontalCenter: parent.horizontalCenter
            name: "rocket"
            size: 28
            color: Theme.primary
        }

        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Zentrova está en desarrollo"
            wrapMode: Text.Wrap
            font.pixelSize: 22
            font.weight: Font.Bold
            color: Theme.textPrimary
        }

        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Esta es una versión Early Access. Es normal encontrar errores, funciones incompletas o comportamientos inesperados.\n\nSi algo no funciona, cierra y vuelve a abrir la app. Gracias por probarla."
            wrapMode: Text.Wrap
            lineHeight: 1.55
            font.pixelSize: 14
            color: Qt.rgba(1, 1, 1, 0.75)
        }

        Button {
            objectName: "earlyAccessButton"
            width: parent.width
            highlighted: true
            text: "Entendido, ¡a modear!"
            font.weight: Font.Bold
            font.capitalization: Font.MixedCase
            Material.accent: Theme.primary
            Material.foreground: Theme.textOnPrimary
            onClicked: notice.close()
        }
    }
}
