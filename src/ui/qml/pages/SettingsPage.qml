import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zentrova

// The settings page: the latest release the version server announces, and the Nexus API key.
// The key is a secret on screen too: the field only ever draws bullets, refuses to copy or cut,
// and offers no context menu.
Page {
    id: page
    objectName: "settingsPage"
    readonly property alias settings: pageState
    signal backRequested()

    function goBack() {
        pageState.close()
        if (page.StackView.view)
            page.StackView.view.pop()
        else
            page.backRequested()
    }

    background: AmbientBackground {}

    SettingsPageState {
        id: pageState
        objectName: "settingsState"
    }

    Component.onCompleted: pageState.start()
    // However the page goes, answers that come later change nothing.
    Component.onDestruction: pageState.close()
    StackView.onDeactivating: pageState.close()

    header: ToolBar {
        objectName: "settingsTitleBar"
        background: Item {}
        height: 60
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            spacing: 8
            ToolButton {
                id: settingsBack
                objectName: "backButton"
                FocusRing { shown: settingsBack.visualFocus; inset: -2; radius: 8 }
                onClicked: page.goBack()
                contentItem: Icon { name: "arrowBack"; size: 24 }
            }
            Label {
                Layout.fillWidth: true
                text: "Ajustes"
                font.pixelSize: 22
                font.weight: Font.Bold
                color: Theme.textPrimary
            }
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            x: 24
            y: 8
            width: Math.min(640, scroller.width - 48)
            spacing: 16

            // The release box.
            Rectangle {
                objectName: "releaseBox"
                Layout.fillWidth: true
                implicitHeight: releaseRow.implicitHeight + 32
                radius: 16
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                border.width: 1
                border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.22)

                RowLayout {
                    id: releaseRow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 18
                    anchors.rightMargin: 18
                    spacing: 14

                    Icon {
                        Layout.alignment: Qt.AlignTop
                        name: "rocket"
                        size: 28
                        color: Theme.primary
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6

                        RowLayout {
                            visible: pageState.loadingVersion
                            Layout.fillWidth: true
                            Label {
                                objectName: "versionLoading"
                                Layout.fillWidth: true
                                text: "Consultando versión..."
                                color: Theme.textPrimary
                            }
                            BusyIndicator {
                                objectName: "versionSpinner"
                                implicitWidth: 24
                                implicitHeight: 24
                                padding: 0
                                running: pageState.loadingVersion
                            }
                        }

                        Label {
                            objectName: "versionLine"
                            Layout.fillWidth: true
                            visible: !pageState.loadingVersion
                            text: pageState.versionLine
                            textFormat: Text.PlainText
                            font.pixelSize: 17
                            font.weight: Font.Bold
                            color: Theme.primary
                            wrapMode: Text.Wrap
                        }

                        Label {
                            objectName: "changelog"
                            Layout.fillWidth: true
                            visible: !pageState.loadingVersion && pageState.changelogText.length > 0
                            text: pageState.changelogText
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Theme.textMuted
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }

            Label {
                objectName: "keyHint"
                Layout.fillWidth: true
                text: pageState.hint
                textFormat: Text.PlainText
                font.pointSize: 12
                color: Theme.textMuted
                wrapMode: Text.Wrap
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6

                Label {
                    text: "API key personal de Nexus"
                    font.pixelSize: 12
                    color: keyField.activeFocus ? Theme.primary : Theme.textMuted
                }

                TextField {
                    id: keyField
                    objectName: "apiKeyField"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 52
                    text: pageState.keyText
                    onTextEdited: pageState.keyText = text
                    onAccepted: pageState.save()
                    // Bullets only, at once: no last-typed letter left visible for a moment.
                    echoMode: TextInput.Password
                    passwordCharacter: "•"
                    passwordMaskDelay: 0
                    inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                                      | Qt.ImhNoAutoUppercase
                    selectByMouse: true
                    color: Theme.textPrimary
                    font.pixelSize: 15
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 0
                    bottomPadding: 0
                    topInset: 0
                    bottomInset: 0
                    verticalAlignment: TextInput.AlignVCenter
                    background: Rectangle {
                        radius: 10
                        color: "transparent"
                        border.width: keyField.activeFocus ? 2 : 1
                        border.color: keyField.activeFocus ? Theme.primary : Theme.outlineStrong
                    }

                    // No context menu of any kind over the key (a platform or style menu would
                    // offer to copy it).
                    MouseArea {
                        objectName: "apiKeyContextBlocker"
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        cursorShape: Qt.IBeamCursor
                        onPressed: mouse => mouse.accepted = true
                    }
                }
            }

            Button {
                id: saveKeyButton
                objectName: "saveKeyButton"
                FocusRing { shown: saveKeyButton.visualFocus; inset: -2; radius: 8 }
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                text: "Guardar API key"
                font.capitalization: Font.MixedCase
                highlighted: true
                Material.accent: Theme.primary
                Material.foreground: Theme.textOnPrimary
                onClicked: pageState.save()
            }

            // What became of the last save, and whether Nexus accepts the key; the page stays
            // usable while Nexus is asked.
            RowLayout {
                Layout.fillWidth: true
                visible: pageState.message.length > 0
                spacing: 10

                Label {
                    objectName: "saveMessage"
                    Layout.fillWidth: true
                    text: pageState.message
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    wrapMode: Text.Wrap
                }
                BusyIndicator {
                    objectName: "keyCheckSpinner"
                    visible: pageState.checkingKey
                    running: pageState.checkingKey
                    implicitWidth: 24
                    implicitHeight: 24
                    padding: 0
                }
            }
        }
    }
}
