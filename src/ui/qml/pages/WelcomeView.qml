import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Zentrova

// The content area without a selected profile: the logo in a glowing ringed circle, the welcome
// title, the invitation and the credit line. It enters with a fade (travel 18).
Item {
    id: welcome
    objectName: "welcomeView"

    FadeSlideIn {
        anchors.centerIn: parent
        width: column.implicitWidth
        height: column.implicitHeight
        offset: 18

        Column {
            id: column
            spacing: 10

            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 112
                height: 112 + 14

                // The glow's shader is built after the window's first frame, not before it.
                FirstFrame {
                    id: shown
                    target: ring.Window.window
                }

                RectangularGlow {
                    visible: shown.done
                    anchors.fill: ring
                    glowRadius: 26
                    spread: 0.1
                    cornerRadius: ring.radius + glowRadius
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.35)
                }

                // The gradient ring: a gradient disc under the logo's slightly smaller circle.
                Rectangle {
                    id: ring
                    width: 112
                    height: 112
                    radius: 56
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: Theme.primary }
                        GradientStop { position: 1.0; color: Theme.tertiary }
                    }
                }

                Rectangle {
                    anchors.centerIn: ring
                    width: 104
                    height: 104
                    radius: 52
                    color: Theme.surface
                }

                Image {
                    id: welcomeImage
                    anchors.centerIn: ring
                    width: 96
                    height: 96
                    source: "image://asset/logo.png"
                    sourceSize.width: 192
                    sourceSize.height: 192
                    fillMode: Image.PreserveAspectCrop
                    visible: false
                }

                RoundedPicture {
                    objectName: "welcomeLogo"
                    anchors.fill: welcomeImage
                    image: welcomeImage
                    radius: 48
                }
            }

            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Bienvenido a Zentrova"
                font.pixelSize: 30
                font.weight: Font.Bold
                color: Theme.textPrimary
            }

            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Selecciona o crea un perfil de juego para empezar."
                font.pixelSize: 15
                color: Theme.textMuted
            }

            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 10
                text: "Creado por Qorvath el mejor :)"
                font.pixelSize: 12
                color: Theme.textMuted
                opacity: 0.6
            }
        }
    }
}
