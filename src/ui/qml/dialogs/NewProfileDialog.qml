import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// "Nuevo perfil": the game's name, with suggestions from the Nexus catalogue (picture, name and
// domain) under the field, the bought/pirated chip, "Cancelar" and "Continuar". "Continuar" does
// nothing while the name is blank.
// The same search links an existing profile to its Nexus game ("Vincular"): then there is no
// bought/pirated chip, the field starts with the profile's name, and only a game of the catalogue
// is an answer.
DialogShell {
    id: dialog
    objectName: linking ? "linkGameDialog" : "newProfileDialog"
    preferredWidth: 360 + leftPadding + rightPadding

    readonly property bool linking: request.kind === "linkGame"
    property bool needsPick: false

    NewProfileDialogModel {
        id: profileModel
        Component.onCompleted: {
            if (dialog.content.query.length > 0) {
                editQuery(dialog.content.query)
            }
            start()
        }
    }

    function accept() {
        if (request.acceptNewProfile(profileModel)) {
            dialog.answered = true
            dialog.close()
        } else {
            // Nothing to create yet: back to the name.
            dialog.needsPick = dialog.linking && field.text.trim().length > 0
            field.forceActiveFocus()
        }
    }

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            text: dialog.content.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.bold: true
        }

        Label {
            objectName: "dialogText"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.content.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textMuted
        }

        Label {
            objectName: "fieldLabel"
            text: "Nombre del juego"
            font.pixelSize: 13
            color: Theme.textMuted
        }

        TextField {
            id: field
            objectName: "gameNameField"
            Layout.fillWidth: true
            focus: true
            text: dialog.content.query
            selectByMouse: true
            selectedTextColor: Theme.textOnPrimary
            // Only the user's own edits forget a picked game; a pick writes the field itself.
            onTextEdited: {
                dialog.needsPick = false
                profileModel.editQuery(text)
            }
            onAccepted: dialog.accept()

            // A picked suggestion writes its name into the field.
            Connections {
                target: profileModel
                function onSelectedDomainChanged() {
                    if (profileModel.selectedDomain.length > 0) {
                        field.text = profileModel.query
                    }
                }
            }

            Popup {
                id: suggestionPopup
                objectName: "suggestionList"
                y: field.height + 2
                width: 360
                height: Math.min(280, list.contentHeight + topPadding + bottomPadding)
                padding: 4
                focus: false
                closePolicy: Popup.NoAutoClose
                visible: field.activeFocus && list.count > 0 && profileModel.selectedDomain.length === 0
                // Gone at once: while fading out it would still take the clicks meant for the
                // buttons it covers (a quick "Vincular" after a pick did nothing).
                exit: null

                background: Rectangle {
                    radius: 12
                    color: Theme.surface
                    border.color: Theme.outline
                }

                ListView {
                    id: list
                    anchors.fill: parent
                    clip: true
                    model: profileModel.suggestions
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar { }

                    delegate: ItemDelegate {
                        id: row
                        required property var modelData
                        objectName: "suggestionRow"
                        width: ListView.view.width
                        property string pictureUrl: ""

                        Component.onCompleted: profileModel.requestImage(modelData.domainName)
                        Connections {
                            target: profileModel
                            function onImageReady(domainName, url) {
                                if (domainName === row.modelData.domainName) {
                                    row.pictureUrl = url
                                }
                            }
                        }

                        contentItem: RowLayout {
                            spacing: 10
                            Rectangle {
                                implicitWidth: 36
                                implicitHeight: 36
                                radius: 18
                                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16)
                                clip: true
                                Icon {
                                    objectName: "suggestionGamepad"
                                    anchors.centerIn: parent
                                    visible: cover.status !== Image.Ready
                                    name: "gamepad"
                                    size: 20
                                    color: Theme.primary
                                }
                                Image {
                                    id: cover
                                    anchors.fill: parent
                                    source: row.pictureUrl
                                    sourceSize.width: 72
                                    sourceSize.height: 72
                                    fillMode: Image.PreserveAspectCrop
                                    asynchronous: true
                                    cache: true
                                    visible: false
                                }
                                // A round picture, drawn from the picture's own texture.
                                RoundedPicture {
                                    objectName: "suggestionPicture"
                                    readonly property alias status: cover.status
                                    readonly property alias source: cover.source
                                    anchors.fill: parent
                                    image: cover
                                    radius: 18
                                    visible: cover.status === Image.Ready
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Label {
                                    objectName: "suggestionName"
                                    Layout.fillWidth: true
                                    text: row.modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: row.modelData.domainName
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    color: Theme.textMuted
                                }
                            }
                        }

                        onClicked: profileModel.pickGame(modelData.name, modelData.domainName)
                    }
                }
            }
        }

        Label {
            objectName: "pickHint"
            Layout.fillWidth: true
            Layout.topMargin: 16 - parent.spacing
            visible: dialog.linking && (dialog.needsPick || profileModel.catalogueState === "missing")
            text: profileModel.catalogueState === "missing"
                  ? "La lista de juegos de Nexus no está disponible: guarda tu API key de Nexus en Ajustes y vuelve a intentarlo."
                  : "Elige el juego en la lista de sugerencias."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.danger
        }

        // The profile header's pirated chip, here on the dialog: a boat and "Pirata" drawn selected,
        // or a verified badge and "Comprado"; never a tick.
        Button {
            id: piratedChip
            objectName: "piratedChip"
            visible: !dialog.linking
            Layout.topMargin: 16 - parent.spacing
            checkable: true
            checked: profileModel.isPirated
            text: profileModel.piratedChipLabel
            onToggled: profileModel.setPirated(checked)
            padding: 0
            topInset: 0
            bottomInset: 0
            leftInset: 0
            rightInset: 0
            hoverEnabled: true

            contentItem: Item {
                implicitWidth: chipRow.implicitWidth + 22
                implicitHeight: 32
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    Icon {
                        name: piratedChip.checked ? "sailing" : "verified"
                        size: 16
                        color: piratedChip.checked ? Theme.primaryContainerText : Theme.textPrimary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        text: piratedChip.text
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: piratedChip.checked ? Theme.primaryContainerText : Theme.textPrimary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
            background: Rectangle {
                implicitHeight: 32
                radius: 10
                color: piratedChip.checked ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, piratedChip.hovered ? 0.5 : 0.4)
                                           : piratedChip.hovered ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(1, 1, 1, 0.05)
                border.width: piratedChip.visualFocus ? 2 : 1
                border.color: piratedChip.checked || piratedChip.visualFocus ? Theme.primary : Theme.outlineStrong
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            DialogButton {
                objectName: "rejectButton"
                text: "Cancelar"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "acceptButton"
                text: dialog.content.acceptLabel
                filled: true
                onClicked: dialog.accept()
            }
        }
    }

    onOpened: field.forceActiveFocus()
}
