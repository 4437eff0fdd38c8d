import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zentrova

// The main window. Pages that the home page opens go over it through the page transition
// fadeThroughRoute (opens in 360 ms: fades in with an ease-out curve while it grows from 98 % to
// 100 % with an ease-out cubic; closes in 260 ms the reverse way).
//   openPage(page, properties)  pushes a page (a Component, a URL or a file name of this module)
//   closePage()                 closes the top page
//   openAllMods(), openSettings()  the hooks of "Ver todos" and "Ajustes"
//   earlyAccessNotice           shown once after the first frames of every start
//   home                        the HomePageState the window draws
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
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.textPrimary
    Material.elevation: 0
    color: Theme.background

    // The window's state. The window tests hand in their own (an initial property) to draw chosen
    // states; the program uses its own.
    property HomePageState home: ownHome
    readonly property int pageDepth: stack.depth

    HomePageState {
        id: ownHome
        objectName: "homeState"
    }

    function openPage(page, properties) {
        const target = typeof page === "string" && page.indexOf(":") < 0 ? Qt.resolvedUrl(page) : page
        return stack.push(target, properties || {})
    }

    function closePage() {
        if (stack.depth > 1)
            stack.pop()
    }

    // The all-mods browser of the selected profile; its page decides which properties it takes.
    function openAllMods() {
        if (!window.home.hasSelection)
            return null
        return openPage("pages/AllModsPage.qml", { "home": window.home })
    }

    function openSettings() {
        return openPage("pages/SettingsPage.qml", {})
    }

    AmbientBackground {
        anchors.fill: parent
        filled: false // the window's colour
    }

    StackView {
        id: stack
        objectName: "pageStack"
        anchors.fill: parent
        initialItem: HomePage {
            home: window.home
            onSettingsRequested: window.openSettings()
        }

        // fadeThroughRoute: the page below stays put under the opaque incoming page.
        pushEnter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 360; easing.type: Easing.OutQuad }
                NumberAnimation { property: "scale"; from: 0.98; to: 1; duration: 360; easing.type: Easing.OutCubic }
            }
        }
        pushExit: Transition {
            PauseAnimation { duration: 360 }
        }
        popEnter: Transition {
            PauseAnimation { duration: 260 }
        }
        popExit: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 260; easing.type: Easing.OutQuad }
                NumberAnimation { property: "scale"; from: 1; to: 0.98; duration: 260; easing.type: Easing.OutCubic }
            }
        }
        replaceEnter: pushEnter
        replaceExit: pushExit
    }

    // Every dialog the flows ask for is drawn over the window by this host.
    DialogHost {
        home: window.home
    }

    SnackBar {
        text: window.home.snackText
    }

    EarlyAccessNotice {
        id: earlyAccessNotice
    }

    // The notice greets the user once the window has drawn its first frames (the profile tiles come
    // first).
    FirstFrame {
        target: window
        onDrawn: {
            earlyAccessNotice.open()
            nxmCheckDelay.start()
        }
    }

    // The desktop tools the nxm check runs (a dozen short processes) would compete with the frames
    // that bring the profile tiles, the effects and the notice.
    Timer {
        id: nxmCheckDelay
        interval: 2000
        onTriggered: window.home.registerNxmHandler()
    }

    // Links are taken at once; the stored profiles are read once the first frame has been handed
    // to the renderer. Read sooner, they may arrive before that frame is made, and it would then
    // wait for the tiles and the selected profile's whole page: the window would show up later, all
    // at once. Read then, they are read and their items made while the renderer draws that frame
    // (on a software renderer, with an empty shader cache, its longest part). A window that draws
    // nothing for a while (started minimised) reads them all the same.
    Component.onCompleted: window.home.listenForLinks()

    FirstFrame {
        target: window
        delay: 0
        whenHandedOver: true
        onDrawn: window.home.open()
    }

    Timer {
        interval: 1500
        running: true
        onTriggered: window.home.open()
    }
}
