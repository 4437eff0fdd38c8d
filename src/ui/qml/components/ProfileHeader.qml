import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects
import Zentrova

// The selected profile's header, 230 high: the cover (cross-fading over 450 ms when it changes,
// a plain fill while there is none or it fails), a diagonal shade darkening the lower left,
// "Compartir", "Verificar mods" and "Jugar" at the top right, and at the bottom left a glass panel with the
// name and "Renombrar perfil", the mods path with forward slashes, and the chips (version, edit,
// pirated, the Nexus link).
//   home       the HomePageState (the controls call it)
//   profile    the profile's fields (ProfileView.profile)
//   coverUrl   the cover's URL, "" for none
Item {
    id: header
    objectName: "profileHeader"
    property HomePageState home
    property var profile: ({})
    property string coverUrl

    implicitHeight: 230
    height: 230

    // Effects build their shaders after the window's first frame.
    FirstFrame {
        id: shown
        target: header.Window.window
    }

    // Everything behind the glass panel; the panel blurs it.
    Item {
        id: coverLayer
        anchors.fill: parent
        layer.enabled: shown.done
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: coverLayer.width; height: coverLayer.height; radius: 22 }
        }

        Rectangle {
            anchors.fill: parent
            color: Theme.surfaceRaised
        }

        CoverImage {
            objectName: "headerCover"
            anchors.fill: parent
            url: header.coverUrl
        }

        LinearGradient {
            visible: shown.done
            anchors.fill: parent
            start: Qt.point(0, height)
            end: Qt.point(width * 0.75, 0)
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.85) }
                GradientStop { position: 0.55; color: Qt.rgba(0, 0, 0, 0.35) }
                GradientStop { position: 1.0; color: "transparent" }
            }
        }
    }

    Row {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        spacing: 10

        IconButton {
            objectName: "shareButton"
            tonal: true
            iconName: "share"
            tip: "Compartir"
            onClicked: header.home.shareProfileNamed(header.profile.name || "")
        }

        IconButton {
            objectName: "verifyModsButton"
            tonal: true
            iconName: "verify"
            tip: "Verificar mods"
            onClicked: header.home.verifySelectedMods()
        }

        Button {
            id: playButton
            objectName: "playButton"
            text: "Jugar"
            highlighted: true
            Material.accent: Theme.primary
            Material.foreground: Theme.textOnPrimary
            contentItem: Row {
                spacing: 6
                Icon { name: "play"; size: 20; color: Theme.textOnPrimary; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    text: playButton.text
                    font.weight: Font.Bold
                    color: Theme.textOnPrimary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            onClicked: header.home.launchSelectedGame()
            // Not the style's filled background: its shadow is a layer and an effect, the one
            // effect the first frame would otherwise have to build.
            background: Rectangle {
                implicitWidth: 64
                implicitHeight: playButton.Material.buttonHeight
                radius: 2
                color: !playButton.enabled ? Qt.rgba(1, 1, 1, 0.12)
                       : playButton.down ? Qt.darker(Theme.primary, 1.12)
                       : playButton.hovered ? Qt.lighter(Theme.primary, 1.12)
                       : Theme.primary
            }
            FocusRing { shown: playButton.visualFocus; inset: -4; radius: 8 }
        }
    }

    GlassPanel {
        id: glass
        objectName: "headerGlass"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: Math.min(implicitWidth, header.width - 32)
        backdrop: coverLayer

        Column {
            spacing: 4
            width: Math.min(implicitWidth, header.width - 32 - 36)

            Row {
                spacing: 4
                Label {
                    id: nameLabel
                    objectName: "headerName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, header.width - 32 - 36 - renameButton.width - 4)
                    text: header.profile.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 28
                    font.weight: Font.Bold
                    color: "white"
                }
                IconButton {
                    id: renameButton
                    objectName: "renameButton"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "edit"
                    tip: "Renombrar perfil"
                    iconColor: "white"
                    onClicked: header.home.renameSelectedProfile()
                }
            }

            Label {
                objectName: "headerPath"
                width: Math.min(implicitWidth, 460, header.width - 32 - 36)
                text: header.profile.displayPath || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: "white"
                opacity: 0.75
            }

            Flow {
                // As wide as the chips need, wrapping only when the header is narrower.
                width: Math.min(versionChip.implicitWidth + editChip.implicitWidth + piratedChip.implicitWidth
                                + nexusChip.implicitWidth + (linkChip.visible ? linkChip.implicitWidth + spacing : 0)
                                + 3 * spacing,
                                header.width - 32 - 36)
                topPadding: 6
                spacing: 8

                HeaderChip {
                    id: versionChip
                    objectName: "versionChip"
                    iconName: "verify"
                    text: header.profile.gameVersion ? "Versión: " + header.profile.gameVersion : "Detectar versión"
                    onClicked: header.home.detectSelectedGameVersion()
                }
                HeaderChip {
                    id: editChip
                    objectName: "editVersionChip"
                    iconName: "edit"
                    text: "Editar a mano"
                    tip: "Si la detección automática falla o se queda desactualizada tras un parche, escribe la versión tú mismo"
                    onClicked: header.home.editSelectedGameVersion()
                }
                HeaderChip {
                    id: piratedChip
                    objectName: "piratedChip"
                    readonly property bool pirated: header.profile.isPirated === true
                    iconName: pirated ? "sailing" : "verified"
                    text: pirated ? "Pirata" : "Comprado"
                    selected: pirated
                    onClicked: header.home.setSelectedPirated(!pirated)
                }
                // Without a Nexus domain the game has no cover, no "Mods" section and no installs
                // from Nexus: the header says so and offers the link; a linked game can be changed.
                HeaderChip {
                    id: nexusChip
                    objectName: "nexusLinkChip"
                    readonly property bool linked: header.profile.hasNexusDomain === true
                    iconName: linked ? "link" : "warning"
                    text: linked ? "Nexus: " + header.profile.nexusGameDomain : "Sin vincular a Nexus"
                    tip: linked ? "Cambiar el juego de Nexus vinculado" : "Vincular el perfil a su juego en Nexus"
                    onClicked: header.home.linkSelectedToNexus()
                }
                HeaderChip {
                    id: linkChip
                    objectName: "linkNexusButton"
                    visible: !nexusChip.linked
                    selected: true
                    iconName: "link"
                    text: "Vincular"
                    onClicked: header.home.linkSelectedToNexus()
                }
            }
        }
    }
}
