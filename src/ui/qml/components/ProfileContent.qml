import QtQuick
import QtQuick.Controls
import Zentrova

// The selected profile's view, one scrolling column: header, status bar (while busy or with a
// status text), the "Mods" section (when the profile has a Nexus domain), "Mods instalados" with
// one row per installed mod, and a 28-pixel gap at the bottom. Pinned to one profile through a
// ProfileView, so it keeps its data while it fades out after another profile was selected.
// Installed rows are created as they scroll into view; each plays its entry effect only the first
// time it is shown.
//   home, profileName   the state and the profile this content shows
Item {
    id: profilePane
    objectName: "profileContent"
    property HomePageState home
    property string profileName
    readonly property ProfileView view: profileView
    readonly property var profile: profileView.profile || ({})

    ProfileView {
        id: profileView
        home: profilePane.home
        profileName: profilePane.profileName
    }

    // Rows that have already played their entry effect, by installation key: two installations may
    // share a name.
    property var seenRows: ({})
    function firstShowing(key) {
        if (seenRows[key] === true)
            return false
        seenRows[key] = true
        return true
    }

    ListView {
        id: list
        objectName: "profileScroll"
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: profileView.installedMods
        ScrollBar.vertical: ScrollBar {}

        // The header grows when the grid or the status bar appears; a view that the user has not
        // scrolled stays at its top instead of keeping the first row in place.
        property bool atTop: true
        onMovementEnded: atTop = atYBeginning
        function keepTop() {
            if (atTop)
                positionViewAtBeginning()
        }

        header: Column {
            width: list.width
            spacing: 18
            // Not while the header is being built: the view would try to build a second one.
            onHeightChanged: if (list.headerItem) list.keepTop()

            ProfileHeader {
                width: parent.width
                home: profilePane.home
                profile: profilePane.profile
                coverUrl: profileView.coverUrl
            }

            Loader {
                objectName: "statusBarLoader"
                width: parent.width
                active: profilePane.home.busy || profilePane.home.statusText.length > 0
                visible: active
                sourceComponent: FadeSlideIn {
                    offset: 8
                    StatusBar {
                        width: parent.width
                        busy: profilePane.home.busy
                        statusText: profilePane.home.statusText
                        error: profilePane.home.statusIsError
                        progress: profilePane.home.progress
                        cancellable: profilePane.home.statusCancellable
                        onOpened: profilePane.home.showStatusDetails()
                        onCancelled: profilePane.home.cancelSelectedOperation()
                    }
                }
            }

            AvailableModsSection {
                width: parent.width
                visible: profilePane.profile.hasNexusDomain === true
                home: profilePane.home
                view: profileView
            }

            Item {
                objectName: "installedModsHead"
                width: parent.width
                height: 40
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Icon { name: "box"; size: 22; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                    Label {
                        text: "Mods instalados"
                        font.pixelSize: 18
                        font.weight: Font.Bold
                        color: Theme.textPrimary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    IconButton {
                        objectName: "bepinexLogsButton"
                        iconName: "bug"
                        tip: "Ver logs de BepInEx"
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: profilePane.home.showSelectedBepInExLogs()
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    visible: profileView.installedMods.count > 0
                    Button {
                        id: updateAllButton
                        objectName: "updateAllButton"
                        FocusRing { shown: updateAllButton.visualFocus; inset: -2; radius: 8 }
                        anchors.verticalCenter: parent.verticalCenter
                        visible: profileView.updateCount > 0
                        flat: true
                        text: "Actualizar todo (" + profileView.updateCount + ")"
                        ToolTip.visible: hovered && profileView.websiteUpdateCount > 0
                        ToolTip.text: profileView.websiteUpdateCount === 1
                                      ? "1 necesita la web de Nexus Mods: se abrirá su página"
                                      : profileView.websiteUpdateCount + " necesitan la web de Nexus Mods: se abrirá su página, de una en una"
                        ToolTip.delay: 400
                        contentItem: Row {
                            spacing: 6
                            Icon { name: "upgrade"; size: 18; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                            Label { text: updateAllButton.text; color: Theme.primary; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
                        }
                        onClicked: profilePane.home.updateAllSelected()
                    }
                    Button {
                        id: checkUpdatesButton
                        objectName: "checkUpdatesButton"
                        FocusRing { shown: checkUpdatesButton.visualFocus; inset: -2; radius: 8 }
                        anchors.verticalCenter: parent.verticalCenter
                        flat: true
                        enabled: !profileView.checkingUpdates
                        text: profileView.checkingUpdates ? "Buscando actualizaciones..." : "Buscar actualizaciones"
                        contentItem: Row {
                            spacing: 6
                            Icon { name: "refresh"; size: 18; color: Theme.textMuted; anchors.verticalCenter: parent.verticalCenter }
                            Label { text: checkUpdatesButton.text; color: Theme.textMuted; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
                        }
                        onClicked: profilePane.home.checkSelectedForUpdates()
                    }
                }
            }

            Rectangle {
                objectName: "noInstalledMods"
                width: parent.width
                visible: profileView.installedMods.count === 0
                height: visible ? 120 : 0
                radius: 16
                color: Qt.rgba(Theme.surfaceRaised.r, Theme.surfaceRaised.g, Theme.surfaceRaised.b, 0.8)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.05)
                Column {
                    anchors.centerIn: parent
                    spacing: 8
                    Icon { name: "inbox"; size: 36; color: Theme.textMuted; anchors.horizontalCenter: parent.horizontalCenter }
                    Label {
                        text: "Todavía no hay mods instalados en este perfil."
                        color: Theme.textMuted
                        anchors.horizontalCenter: parent.horizontalCenter
                    }
                }
            }

            // Room between the section head and the first row.
            Item { width: 1; height: 0 }
        }

        delegate: FadeSlideIn {
            id: entry
            required property int index
            required property string name
            required property string pictureUrl
            required property bool isEnabled
            required property string installedLine
            required property string installationKey
            required property bool busy
            required property int conflicts
            required property string update
            width: ListView.view.width
            height: 68
            delay: index * 35
            offset: 8
            played: !profilePane.firstShowing(installationKey)

            // This row's piece of the rounded panel: the first and last pieces carry its corners.
            Item {
                anchors.fill: parent
                clip: true
                Rectangle {
                    readonly property bool first: entry.index === 0
                    readonly property bool last: entry.index === profileView.installedMods.count - 1
                    y: first ? 0 : -radius
                    width: parent.width
                    height: parent.height + (first ? 0 : radius) + (last ? 0 : radius)
                    radius: 16
                    color: Qt.rgba(Theme.surfaceRaised.r, Theme.surfaceRaised.g, Theme.surfaceRaised.b, 0.8)
                }
                Rectangle {
                    objectName: "rowDivider"
                    visible: entry.index > 0
                    x: 16
                    width: parent.width - 32
                    height: 1
                    color: Qt.rgba(1, 1, 1, 0.07)
                }
            }

            InstalledModRow {
                anchors.fill: parent
                name: entry.name
                pictureUrl: entry.pictureUrl
                isEnabled: entry.isEnabled
                installedLine: entry.installedLine
                busy: entry.busy
                conflicts: entry.conflicts
                update: entry.update
                onUpdateRequested: profilePane.home.updateModByKey(entry.installationKey)
                // Always by key: the name alone would act on the first installation of that name.
                onToggled: function (value) { profilePane.home.setModEnabledByKey(entry.installationKey, value) }
                onUninstallRequested: profilePane.home.uninstallModByKey(entry.installationKey)
                onTapped: profilePane.home.showInstalledModDescriptionByKey(entry.installationKey)
                onConflictsRequested: profilePane.home.showConflictsByKey(entry.installationKey)
            }
        }

        footer: Item {
            width: list.width
            height: 28
        }
    }
}
