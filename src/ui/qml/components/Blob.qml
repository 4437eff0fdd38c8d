import QtQuick
import Qt5Compat.GraphicalEffects
import Zentrova

// A soft glow: what a circle of `diameter` with no fill of its own shows when its only paint is a
// shadow of `glowColor` with blur radius 180 and spread 80. The blurred disc is static, so it is
// drawn once as a radial gradient with the profile of that blur (a disc of radius diameter/2 + 80
// under a Gaussian of deviation 90) instead of blurring on every frame. Its x and y place the
// circle's box; the glow reaches beyond it. It takes no pointer events.
Item {
    id: blob
    property real diameter: 400
    property color glowColor: "white"

    readonly property real sigma: 90
    readonly property real discRadius: diameter / 2 + 80
    readonly property real reach: discRadius + 2.6 * sigma

    width: diameter
    height: diameter

    function tint(fraction) {
        return Qt.rgba(glowColor.r, glowColor.g, glowColor.b, glowColor.a * fraction)
    }

    // The gradient's shader is built after the window's first frame, so that frame is not held up.
    FirstFrame {
        id: shown
        target: blob.Window.window
    }

    RadialGradient {
        visible: shown.done
        x: blob.diameter / 2 - blob.reach
        y: blob.diameter / 2 - blob.reach
        width: 2 * blob.reach
        height: 2 * blob.reach
        horizontalRadius: blob.reach
        verticalRadius: blob.reach
        // Stops are fractions of the reach; the values are the blurred disc's coverage there.
        gradient: Gradient {
            GradientStop { position: 0.0; color: blob.tint(0.99) }
            GradientStop { position: Math.max(0, (blob.discRadius - 2 * blob.sigma) / blob.reach); color: blob.tint(0.97) }
            GradientStop { position: Math.max(0, (blob.discRadius - blob.sigma) / blob.reach); color: blob.tint(0.84) }
            GradientStop { position: blob.discRadius / blob.reach; color: blob.tint(0.5) }
            GradientStop { position: (blob.discRadius + blob.sigma) / blob.reach; color: blob.tint(0.16) }
            GradientStop { position: (blob.discRadius + 2 * blob.sigma) / blob.reach; color: blob.tint(0.03) }
            GradientStop { position: 1.0; color: blob.tint(0) }
        }
    }
}
