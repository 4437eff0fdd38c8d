import QtQuick
import Zentrova

// The glowing dark backdrop of every screen: a solid 0xFF0B0B0F fill (Theme.background) with two
// static soft glows, the primary colour at 22 % (420 wide, its box 120 left of and 160 above the
// top-left corner) and the tertiary colour at 16 % (460 wide, 140 right of and 180 below the
// bottom-right corner). The screen goes on top of it with a transparent background. It lets every
// pointer event through.
Item {
    id: background
    objectName: "ambientBackground"
    clip: true
    // False over a window whose own colour is that fill already (the main window): the window is
    // cleared to it for free, and a frame without any opaque item needs one drawing program less,
    // which a software renderer compiles inside the first frame.
    property bool filled: true

    Rectangle {
        visible: background.filled
        anchors.fill: parent
        color: Theme.background
    }

    Blob {
        objectName: "primaryBlob"
        x: -120
        y: -160
        diameter: 420
        glowColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.22)
    }

    Blob {
        objectName: "tertiaryBlob"
        x: background.width + 140 - diameter
        y: background.height + 180 - diameter
        diameter: 460
        glowColor: Qt.rgba(Theme.tertiary.r, Theme.tertiary.g, Theme.tertiary.b, 0.16)
    }
}
