import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zentrova

Page {
    id: page
    objectName: "homePage"
    required property HomePageState home
    background: Item {}

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "sidebar"
            Layout.fillHeight: true
            Layout.preferredWidth: 260
            color: Theme.surfaceRaised
            radius: Theme.radius

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12

                RowLayout {
                    spacing: 10
                    Image {
                        source: "qrc:/assets/logo.png"
                        sourceSize.width: 36
                        sourceSize.height: 36
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        fillMode: Image.PreserveAspectFit
                    }
                    Label {
                        text: "Zentrova"
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                }

                Label {
                    text: "Perfiles"
                    font.pixelSize: 13
                    color: Theme.textMuted
                }

                ListView {
                    id: profileList
                    objectName: "profileList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 4
                    model: page.home.profiles

                    delegate: ItemDelegate {
                        required property var modelData
                        width: ListView.view.width
                        text: modelData.name
                        highlighted: modelData.name === page.home.selectedProfileName
                        onClicked: page.home.selectProfileByName(modelData.name)
                    }

                    Label {
                        anchors.centerIn: parent
                        visible: profileList.count === 0
                        text: "Aún no hay perfiles"
                        color: Theme.textMuted
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                anchors.centerIn: parent
                text: page.home.selectedProfileName.length > 0 ? page.home.selectedProfileName
                                                               : "Crea un perfil para empezar"
                font.pixelSize: 28
                color: Theme.textPrimary
            }

            Label {
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.margins: 16
                text: page.home.statusText
                color: Theme.textMuted
            }
        }
    }
}
