import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// The main window's page: title bar on top, the 264-wide profile sidebar on the left and the
// content area (welcome view or the selected profile) filling the rest. Its background is
// transparent so the window's ambient glow shows through.
//   home                 the HomePageState
//   settingsRequested()  "Ajustes" was pressed
Page {
    id: page
    objectName: "homePage"
    required property HomePageState home
    signal settingsRequested()
    background: Item {}

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TitleBar {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            onSettingsRequested: page.settingsRequested()
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            ProfileSidebar {
                Layout.preferredWidth: 264
                Layout.fillHeight: true
                Layout.leftMargin: 12
                Layout.bottomMargin: 12
                home: page.home
            }

            ContentArea {
                Layout.fillWidth: true
                Layout.fillHeight: true
                home: page.home
            }
        }
    }
}
