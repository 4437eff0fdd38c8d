import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zentrova

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Zentrova"
    width: 1280
    height: 800
    minimumWidth: 900
    minimumHeight: 600
    visible: true

    Material.theme: Material.Dark
    Material.accent: Theme.seed
    Material.primary: Theme.seed
    Material.background: Theme.surface
    Material.foreground: Theme.textPrimary
    Material.elevation: 0
    color: Theme.surface

    HomePageState {
        id: homeState
        objectName: "homeState"
    }

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: HomePage {
            home: homeState
        }
        // Screens fade upwards.
        pushEnter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic }
                NumberAnimation { property: "y"; from: 24; to: 0; duration: 220; easing.type: Easing.OutCubic }
            }
        }
        pushExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 160 }
        }
        popEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220 }
        }
        popExit: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 160 }
                NumberAnimation { property: "y"; from: 0; to: 24; duration: 160 }
            }
        }
    }

    // Every dialog the flows ask for is drawn over the window by this host.
    DialogHost {
        home: homeState
    }

    Component.onCompleted: homeState.open()
}
