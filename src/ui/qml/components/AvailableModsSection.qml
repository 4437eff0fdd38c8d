import QtQuick
import QtQuick.Controls
import Zentrova

// The "Mods" section: title and "Ver todos", a thin loading bar while the list loads, the load's
// error, the empty text, and a grid of mod cards (at most 260 wide, 280 high, 14 apart) that takes
// its full height and does not scroll by itself. Card i enters 35 × i ms after the first.
//   home   the HomePageState (the cards' actions, "Ver todos")
//   view   the ProfileView whose mods, loading state and error are shown
Column {
    id: section
    objectName: "availableModsSection"
    property HomePageState home
    property ProfileView view
    spacing: 12

    readonly property int columns: Math.max(1, Math.ceil(width / (260 + 14)))
    readonly property real tileWidth: Math.min(260, (width - (columns - 1) * 14) / columns)

    Item {
        width: parent.width
        height: 40
        SectionTitle {
            anchors.verticalCenter: parent.verticalCenter
            iconName: "sparkle"
            title: "Mods"
        }
        Button {
            id: allButton
            objectName: "seeAllButton"
            FocusRing { shown: allButton.visualFocus; inset: -2; radius: 8 }
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            text: "Ver todos"
            contentItem: Row {
                spacing: 6
                Icon { name: "grid"; size: 18; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                Label { text: allButton.text; color: Theme.primary; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
            }
            onClicked: {
                const window = ApplicationWindow.window
                if (window && typeof window.openAllMods === "function")
                    window.openAllMods()
            }
        }
    }

    Rectangle {
        id: loadingBar
        objectName: "modsLoadingBar"
        visible: section.view && section.view.loadingMods
        width: parent.width
        height: 4
        radius: 2
        clip: true
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.2)
        Rectangle {
            id: runner
            height: parent.height
            width: parent.width * 0.3
            radius: 2
            color: Theme.primary
            NumberAnimation on x {
                running: loadingBar.visible
                from: -runner.width
                to: loadingBar.width
                duration: 1200
                loops: Animation.Infinite
                easing.type: Easing.InOutQuad
            }
        }
    }

    Label {
        objectName: "modsError"
        visible: text.length > 0
        width: parent.width
        text: section.view ? section.view.modsError : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.danger
    }

    Label {
        objectName: "noModsText"
        visible: section.view && !section.view.loadingMods && section.view.modsError.length === 0
                 && section.view.availableMods.count === 0
        text: "No se encontraron mods para este juego."
        color: Theme.textMuted
    }

    Grid {
        objectName: "modsGrid"
        visible: section.view && section.view.availableMods.count > 0
        columns: section.columns
        spacing: 14

        Repeater {
            model: section.view ? section.view.availableMods : null
            delegate: FadeSlideIn {
                id: entry
                required property int index
                required property var modId
                required property string name
                required property string summary
                required property string pictureUrl
                required property bool installed
                width: section.tileWidth
                height: 280
                delay: index * 35
                offset: 18

                ModCard {
                    anchors.fill: parent
                    title: entry.name
                    subtitle: entry.summary
                    imageUrl: entry.pictureUrl
                    installed: entry.installed
                    progress: section.view ? section.view.progress : null
                    installAction: function () { return section.home.installNexusMod(entry.modId) }
                    tapAction: function () { return section.home.showNexusModDescription(entry.modId) }
                }
            }
        }
    }
}
