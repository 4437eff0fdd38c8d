import QtQuick
import QtQuick.Controls
import Zentrova

// The title bar: the rounded 30 × 30 logo, the neon title, and "Ajustes" at the right.
//   settingsRequested()   the gear was pressed
//
// The logo comes with the frame after the window's first: the first frame then needs no picture,
// and a software renderer builds one drawing program less before it (about 40 ms of a first start
// on an empty shader cache).
Item {
    id: bar
    objectName: "titleBar"
    signal settingsRequested()
    implicitHeight: 56

    Image {
        id: logo
        x: 18
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        source: shown.done ? "image://asset/logo.png" : ""
        sourceSize.width: 60
        sourceSize.height: 60
        fillMode: Image.PreserveAspectCrop
        smooth: true
        visible: false
    }

    FirstFrame {
        id: shown
        target: bar.Window.window
        delay: 0
    }

    RoundedPicture {
        objectName: "titleLogo"
        anchors.fill: logo
        image: logo
        radius: 8
    }

    NeonTitle {
        anchors.left: logo.right
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
    }

    IconButton {
        objectName: "settingsButton"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        iconName: "settings"
        tip: "Ajustes"
        onClicked: bar.settingsRequested()
    }
}
