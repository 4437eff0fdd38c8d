import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// The profile sidebar (264 wide in the window): "PERFILES" with "Importar modpack" and "Nuevo
// perfil", one tile per profile (each entering with a fade 40 ms after the one before it), and
// "Eliminar perfil" while a profile is selected.
//   home   the HomePageState
Item {
    id: sidebar
    objectName: "sidebar"
    required property HomePageState home

    Rectangle {
        anchors.fill: parent
        radius: 20
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.72)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.06)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 6
            spacing: 0
            Label {
                text: "PERFILES"
                font.pixelSize: 12
                font.weight: Font.Bold
                font.letterSpacing: 1.4
                color: Theme.textMuted
                Layout.fillWidth: true
            }
            IconButton {
                objectName: "importModpackButton"
                iconName: "import"
                tip: "Importar modpack"
                onClicked: sidebar.home.importModpackCode()
            }
            IconButton {
                objectName: "newProfileButton"
                iconName: "add"
                tip: "Nuevo perfil"
                onClicked: sidebar.home.createNewProfile()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "noProfilesText"
                anchors.centerIn: parent
                width: parent.width - 24
                visible: sidebar.home.profilesRead && sidebar.home.profiles.count === 0
                text: "Crea tu primer perfil de juego para empezar."
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Theme.textMuted
            }

            ListView {
                id: list
                objectName: "profileList"
                anchors.fill: parent
                visible: count > 0
                clip: true
                spacing: 4
                model: sidebar.home.profiles
                boundsBehavior: Flickable.StopAtBounds

                delegate: FadeSlideIn {
                    id: entry
                    required property int index
                    required property string name
                    required property int modCount
                    required property string avatarLetter
                    width: ListView.view.width
                    height: 60
                    delay: index * 40
                    offset: 10

                    SidebarTile {
                        anchors.fill: parent
                        name: entry.name
                        modCount: entry.modCount
                        avatarLetter: entry.avatarLetter
                        selected: sidebar.home.hasSelection && entry.name === sidebar.home.selectedProfileName
                        onTapped: sidebar.home.selectProfileByName(entry.name)
                        onShareRequested: sidebar.home.shareProfileNamed(entry.name)
                    }
                }
            }
        }

        Button {
            id: deleteButton
            objectName: "deleteProfileButton"
            Layout.fillWidth: true
            visible: sidebar.home.hasSelection
            text: "Eliminar perfil"
            flat: true
            contentItem: Row {
                spacing: 8
                Item { width: Math.max(0, (deleteButton.availableWidth - deleteIcon.width - deleteLabel.implicitWidth - 8) / 2); height: 1 }
                Icon { id: deleteIcon; name: "deleteOutline"; size: 18; color: Theme.danger; anchors.verticalCenter: parent.verticalCenter }
                Label { id: deleteLabel; text: deleteButton.text; color: Theme.danger; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
            }
            background: Rectangle {
                implicitHeight: 40
                radius: 20
                color: deleteButton.hovered ? Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.08) : "transparent"
                border.width: 1
                border.color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.6)
            }
            onClicked: sidebar.home.deleteSelectedProfile()
            FocusRing { shown: deleteButton.visualFocus; inset: 1; radius: 20 }
        }
    }
}
