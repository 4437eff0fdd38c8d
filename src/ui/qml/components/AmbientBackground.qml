import QtQuick
import Zentrova

// The glowing dark backdrop of every screen: a solid 0xFF0B0B0F fill with two static soft glows, the
// primary colour at 22 % (420 wide, its box 120 left of and 160 above the top-left corner) and the
// tertiary colour at 16 % (460 wide, 140 right of and 180 below the bottom-right corner). The screen
// goes on top of it with a transparent background. It lets every pointer event through.
Item {
    id: background
    objectName: "ambientBackground"
    clip: true

    Rectangle {
        anchors.fill: parent
        color: "#0B0B0F"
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
