import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects
import Zentrova

// The tile of one mod in a grid. It runs one of its two actions at a time under a busy layer.
//   title, subtitle   the mod's name and summary (plain text; the summary may be empty)
//   imageUrl          picture URL; "" shows the puzzle-piece area
//   sourceLabel       badge text ("Nexus", "Thunderstore"); "" shows no badge
//   installAction     function started by "Instalar"
//   tapAction         function started by a tap anywhere else on the card
//   installed         the profile has this mod: the button reads "Instalado" in a calmer look and
//                     still runs installAction (whose flow asks before a second copy)
//   progress          the running installation's fraction 0–1, shown as a percentage on the busy
//                     layer while this card is busy; null or undefined keeps the spinner alone
//   An action may return nothing (it has ended), or something with then(onDone, onFailed): a
//   PendingFlow from HomePageState, a JavaScript Promise. The card stays busy until it settles.
//   busy (read-only)  an action is running; hovering (read-only): the pointer is over the card
//   run(action)       runs an action under the busy flag; false when the card was already busy
//   actionFailed(error)  emitted when an action failed and the card is still shown
Item {
    id: card
    objectName: "modCard"
    property string title
    property string subtitle
    property string imageUrl
    property string sourceLabel
    property var installAction: null
    property var tapAction: null
    property bool installed: false
    property var progress: null
    readonly property bool hasProgress: busy && progress !== null && progress !== undefined
    readonly property bool busy: busyFlag
    readonly property bool hovering: hoverHandler.hovered
    property bool busyFlag: false
    // Shared with every running action's completion, which must not touch a destroyed card.
    property var liveness: ({ alive: true })

    signal actionFailed(var error)

    implicitWidth: 260
    implicitHeight: 280

    function run(action) {
        if (busyFlag)
            return false
        busyFlag = true
        const live = liveness
        const settle = function (failed, error) {
            if (!live.alive)
                return
            card.busyFlag = false
            if (failed)
                card.actionFailed(error)
        }
        let result
        try {
            result = typeof action === "function" ? action() : undefined
        } catch (error) {
            settle(true, error)
            return true
        }
        if (result && typeof result.then === "function") {
            result.then(function () { settle(false) }, function (error) { settle(true, error) })
        } else {
            settle(false)
        }
        return true
    }

    Component.onDestruction: liveness.alive = false

    scale: hovering ? 1.03 : 1.0
    Behavior on scale { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
    z: hovering ? 1 : 0

    RectangularGlow {
        anchors.fill: frame
        glowRadius: card.hovering ? 14 : 8
        spread: 0.05
        cornerRadius: frame.radius + glowRadius
        color: card.hovering ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.35)
                             : Qt.rgba(0, 0, 0, 0.45)
        Behavior on color { ColorAnimation { duration: 180 } }
        Behavior on glowRadius { NumberAnimation { duration: 180 } }
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 16
        color: Theme.surfaceRaised
    }

    // Everything of the card but its busy layer. Only the picture area reaches the frame's rounded
    // corners, and it rounds its own top corners: no offscreen layer per card.
    Item {
        id: body
        anchors.fill: parent

        Item {
            id: pictureArea
            objectName: "modCardPicture"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: width * 9 / 16
            clip: true

            readonly property bool failed: card.imageUrl.length === 0 || picture.status === Image.Error
                                            || (picture.status === Image.Null)

            // Rounded at the top only: the lower corners fall outside the area and are clipped.
            Rectangle {
                anchors.fill: parent
                anchors.bottomMargin: -frame.radius
                radius: frame.radius
                color: Theme.surfaceHigh
            }

            Image {
                id: picture
                anchors.fill: parent
                source: card.imageUrl
                // Decoded at about the size it is drawn (tiles are at most 260 wide, zoomed 1.08).
                sourceSize.width: 288
                sourceSize.height: 162
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: true
                visible: false
            }

            RoundedPicture {
                objectName: "modCardImage"
                readonly property alias status: picture.status
                readonly property alias source: picture.source
                anchors.fill: parent
                image: picture
                radius: frame.radius
                bottomCorners: false
                visible: picture.status === Image.Ready
                zoom: card.hovering ? 1.08 : 1.0
                Behavior on zoom { NumberAnimation { duration: 240; easing.type: Easing.OutCubic } }
            }

            // Made only while the picture loads: a grid of cards would otherwise carry a spinner
            // apiece that none shows once the pictures are in.
            Loader {
                anchors.centerIn: parent
                active: card.imageUrl.length > 0 && picture.status === Image.Loading
                sourceComponent: BusyIndicator {
                    objectName: "modCardImageLoading"
                    width: 28
                    height: 28
                    running: true
                }
            }

            Icon {
                objectName: "modCardPuzzle"
                anchors.centerIn: parent
                name: "extension"
                size: 40
                color: Theme.textMuted
                visible: pictureArea.failed
            }

            // Darkens the lower half so the badge and the picture's edge stay legible.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.height / 2
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "transparent" }
                    GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.55) }
                }
            }

            Rectangle {
                objectName: "modCardBadge"
                visible: card.sourceLabel.length > 0
                x: 10
                y: 10
                radius: 8
                color: Qt.rgba(0, 0, 0, 0.65)
                width: badgeText.implicitWidth + 14
                height: badgeText.implicitHeight + 6
                Label {
                    id: badgeText
                    anchors.centerIn: parent
                    text: card.sourceLabel
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 11
                    font.weight: Font.Bold
                }
            }
        }

        MouseArea {
            id: tapArea
            objectName: "modCardTapArea"
            anchors.fill: parent
            enabled: !card.busy
            cursorShape: Qt.PointingHandCursor
            onClicked: card.run(card.tapAction)
        }

        Label {
            id: titleLabel
            objectName: "modCardTitle"
            anchors.top: pictureArea.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.topMargin: 10
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            text: card.title
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textPrimary
        }

        Label {
            objectName: "modCardSubtitle"
            anchors.top: titleLabel.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: installButton.top
            anchors.topMargin: 4
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            text: card.subtitle
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.textMuted
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
            verticalAlignment: Text.AlignTop
        }

        Button {
            id: installButton
            objectName: "modCardInstall"
            FocusRing { shown: installButton.visualFocus; inset: -1; radius: 8 }
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.bottomMargin: 4
            highlighted: !card.installed
            flat: card.installed
            enabled: !card.busy
            text: card.installed ? "Instalado" : "Instalar"
            Material.accent: Theme.primary
            Material.foreground: card.installed ? Theme.primary : Theme.textOnPrimary
            contentItem: Item {
                implicitWidth: installRow.implicitWidth
                implicitHeight: installRow.implicitHeight
                Row {
                    id: installRow
                    anchors.centerIn: parent
                    spacing: 6
                    Icon {
                        name: card.installed ? "check" : "download"
                        size: 18
                        anchors.verticalCenter: parent.verticalCenter
                        color: installLabel.color
                    }
                    Label {
                        id: installLabel
                        anchors.verticalCenter: parent.verticalCenter
                        text: installButton.text
                        font: installButton.font
                        color: !installButton.enabled ? Qt.rgba(1, 1, 1, 0.38)
                               : card.installed ? Theme.primary : Theme.textOnPrimary
                    }
                }
            }
            onClicked: card.run(card.installAction)
            // The style's filled button draws its shadow through a layer and an effect of its own:
            // sixty cards would carry sixty. This one is a rectangle, lighter while hovered or
            // pressed.
            background: Rectangle {
                implicitWidth: 64
                implicitHeight: installButton.Material.buttonHeight
                radius: 4
                color: card.installed ? (installButton.hovered || installButton.down ? Qt.rgba(1, 1, 1, 0.06) : "transparent")
                       : !installButton.enabled ? Qt.rgba(1, 1, 1, 0.12)
                       : installButton.down ? Qt.darker(Theme.primary, 1.12)
                       : installButton.hovered ? Qt.lighter(Theme.primary, 1.12)
                       : Theme.primary
            }

            // Installed: a flat button in an outline, quieter than the filled call to install.
            Rectangle {
                objectName: "modCardInstalledOutline"
                visible: card.installed
                anchors.fill: parent
                anchors.topMargin: installButton.topInset
                anchors.bottomMargin: installButton.bottomInset
                radius: 4
                color: "transparent"
                border.width: 1
                border.color: Theme.outlineStrong
            }
        }
    }

    HoverHandler {
        id: hoverHandler
        cursorShape: Qt.PointingHandCursor
    }

    // The busy layer: the card behind it blurred and darkened, a spinning ring in the centre.
    Item {
        id: busyLayer
        objectName: "modCardBusyLayer"
        anchors.fill: parent
        visible: card.busy

        // Made only while busy: a grid of cards would otherwise carry a blur apiece that none shows.
        Loader {
            anchors.fill: parent
            active: card.busy
            sourceComponent: Item {
                ShaderEffectSource {
                    id: bodySnapshot
                    anchors.fill: parent
                    sourceItem: body
                    hideSource: true
                    visible: false
                }

                FastBlur {
                    anchors.fill: parent
                    source: bodySnapshot
                    radius: 32
                }
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: frame.radius
            color: Qt.rgba(0, 0, 0, 0.5)
        }

        Loader {
            id: busySpinner
            anchors.centerIn: parent
            active: card.busy
            sourceComponent: BusyIndicator { running: true }
        }

        Label {
            objectName: "modCardProgress"
            anchors.top: busySpinner.bottom
            anchors.topMargin: 6
            anchors.horizontalCenter: parent.horizontalCenter
            visible: card.hasProgress
            text: card.hasProgress ? ViewRules.percent(card.progress) : ""
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 16
            font.weight: Font.Bold
        }

        // Swallows presses so nothing behind the layer reacts while the card is busy.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: false
        }
    }
}
