import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zentrova

// The all-mods browser: one page of the Nexus search followed by the same page of the game's
// Thunderstore packages, with the search field, the sort segments, the counts and the pager.
// Everything it shows comes from its AllModsModel; the cards' actions are the main window's
// flows, so they go on when this page closes.
//   home                  the main window's state (its flows run the cards' actions)
//   gameDomain, gameName  the selected profile's Nexus domain and name, read when the page opens
Page {
    id: page
    objectName: "allModsPage"
    required property HomePageState home
    property string gameDomain: home.selectedProfile ? (home.selectedProfile.nexusGameDomain || "") : ""
    property string gameName: home.selectedProfile ? (home.selectedProfile.name || "") : ""
    readonly property alias browser: browserModel
    // The tiles: at most 260 wide, exactly 280 high, 14 apart.
    readonly property int gridSpacing: 14
    readonly property int maxTileWidth: 260
    readonly property int tileHeight: 280

    signal backRequested()

    function goBack() {
        if (page.StackView.view)
            page.StackView.view.pop()
        else
            page.backRequested()
    }

    background: AmbientBackground {}

    AllModsModel {
        id: browserModel
        objectName: "allModsModel"
        home: page.home
    }

    Component.onCompleted: {
        // Read once: the page keeps the game it was opened for.
        browserModel.gameDomain = page.gameDomain
        browserModel.gameName = page.gameName
        browserModel.start()
    }

    header: ToolBar {
        objectName: "allModsTitleBar"
        background: Item {}
        height: 60
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            spacing: 8
            ToolButton {
                id: browserBack
                objectName: "backButton"
                FocusRing { shown: browserBack.visualFocus; inset: -2; radius: 8 }
                onClicked: page.goBack()
                contentItem: Icon { name: "arrowBack"; size: 24 }
            }
            Label {
                objectName: "allModsTitle"
                Layout.fillWidth: true
                text: browserModel.title
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.weight: Font.Bold
                color: Theme.textPrimary
                elide: Text.ElideRight
            }
        }
    }

    // Another page starts at its top, not where the pager left the previous one.
    readonly property int shownPage: browserModel.page
    onShownPageChanged: scroller.contentY = scroller.originY

    Flickable {
        id: scroller
        objectName: "allModsScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            x: 24
            y: 8
            width: scroller.width - 48
            spacing: 14

            // The search field: typing filters the Thunderstore cards at once and searches Nexus
            // when it pauses; Enter searches at once; the clear button, a sort change and the
            // pager search Nexus too.
            TextField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                Layout.preferredHeight: 52
                text: browserModel.searchText
                placeholderText: "Buscar mods por nombre…"
                placeholderTextColor: Theme.textMuted
                color: Theme.textPrimary
                font.pixelSize: 15
                leftPadding: 50
                rightPadding: 50
                topPadding: 0
                bottomPadding: 0
                topInset: 0
                bottomInset: 0
                verticalAlignment: TextInput.AlignVCenter
                selectByMouse: true
                onTextEdited: browserModel.searchText = text
                onAccepted: browserModel.submitSearch()
                background: Rectangle {
                    radius: 26
                    color: Theme.surfaceHigh
                    border.width: searchField.activeFocus ? 2 : 0
                    border.color: Theme.primary
                }

                Icon {
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 22
                    color: Theme.textMuted
                }

                ToolButton {
                    id: clearSearchButton
                    objectName: "clearSearchButton"
                    FocusRing { shown: clearSearchButton.visualFocus; inset: -2; radius: 8 }
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    visible: searchField.text.length > 0
                    onClicked: browserModel.clearSearch()
                    contentItem: Icon { name: "close"; size: 20; color: Theme.textMuted }
                }
            }

            // The sort segments, one chosen; the row scrolls sideways when the window is narrow.
            Flickable {
                id: sortScroller
                objectName: "sortSelector"
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                contentWidth: segments.width
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentWidth > width
                clip: true
                ScrollBar.horizontal: ScrollBar { policy: sortScroller.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

                SortSegments {
                    id: segments
                    labels: browserModel.sortLabels
                    current: browserModel.sortIndex
                    onChosen: index => browserModel.chooseSort(index)
                }
            }

            ProgressBar {
                objectName: "searchProgress"
                Layout.fillWidth: true
                visible: browserModel.loading
                indeterminate: true
            }

            Label {
                objectName: "searchError"
                Layout.fillWidth: true
                visible: browserModel.error.length > 0
                text: browserModel.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.danger
            }

            Label {
                objectName: "emptyNotice"
                Layout.fillWidth: true
                visible: browserModel.showEmptyNotice
                text: browserModel.emptyNotice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textMuted
            }

            Label {
                objectName: "countsLine"
                Layout.fillWidth: true
                visible: browserModel.showCounts
                text: browserModel.countsLine
                textFormat: Text.PlainText
                color: Theme.textMuted
                font.pixelSize: 13
            }

            // The grid takes its full height: the page scrolls, not the grid.
            Grid {
                id: grid
                objectName: "modGrid"
                Layout.fillWidth: true
                readonly property int columnCount: Math.max(1, Math.ceil(width / (page.maxTileWidth + page.gridSpacing)))
                readonly property real tileWidth: (width - (columnCount - 1) * page.gridSpacing) / columnCount
                columns: columnCount
                rowSpacing: page.gridSpacing
                columnSpacing: page.gridSpacing
                Layout.preferredHeight: implicitHeight

                Repeater {
                    id: cards
                    objectName: "modCards"
                    model: browserModel

                    delegate: FadeSlideIn {
                        id: tile
                        required property int index
                        required property string title
                        required property string subtitle
                        required property string imageUrl
                        required property string sourceLabel
                        required property bool installed
                        width: grid.tileWidth
                        height: page.tileHeight
                        // The Thunderstore cards start their own wave after the thirtieth card.
                        delay: (index % 30) * 28
                        offset: 18

                        ModCard {
                            anchors.fill: parent
                            title: tile.title
                            subtitle: tile.subtitle
                            imageUrl: tile.imageUrl
                            sourceLabel: tile.sourceLabel
                            installed: tile.installed
                            progress: browserModel.progress
                            installAction: function () { return browserModel.install(tile.index) }
                            tapAction: function () { return browserModel.openDescription(tile.index) }
                        }
                    }
                }
            }

            PagerBar {
                objectName: "pager"
                Layout.alignment: Qt.AlignHCenter
                visible: browserModel.showPager
                buttons: browserModel.pageButtons
                current: browserModel.page
                loading: browserModel.loading
                canGoBack: browserModel.canGoBack
                canGoForward: browserModel.canGoForward
                onPageChosen: target => browserModel.showPage(target)
            }

            ProgressBar {
                objectName: "thunderstoreProgress"
                Layout.fillWidth: true
                visible: browserModel.loadingThunderstore
                indeterminate: true
            }
        }
    }
}
