pragma Singleton
import QtQuick

// Colours, sizes and icons of the dark violet scheme shared by every screen.
//   primary      the theme's primary colour: selection, accents, the neon title at rest
//   tertiary     the second glow of the background
//   danger       errors and destructive labels (red)
//   background   the window's backdrop behind the ambient glow
//   icons        Material Icons code points by name, drawn by Icon.qml
QtObject {
    readonly property color seed: "#8B5CF6"
    readonly property color primary: "#A78BFA"
    readonly property color textOnPrimary: "#1D1033"
    readonly property color tertiary: "#F472B6"
    readonly property color danger: "#F87171"
    readonly property color background: "#0B0B0F"
    readonly property color surface: "#121218"
    readonly property color surfaceRaised: "#1C1B24"
    readonly property color surfaceHigh: "#26242F"
    readonly property color textPrimary: "#E6E1EC"
    readonly property color textMuted: "#A09CAB"
    readonly property color outline: "#2E2C38"
    // The browser's pager and sort segments: the chosen one's fill and text, and their outlines.
    readonly property color primaryContainer: "#3B2A66"
    readonly property color primaryContainerText: "#EADDFF"
    readonly property color outlineStrong: "#4A4658"
    // Keyboard focus: light enough to stand out on every surface and on the covers' dark shade.
    readonly property color focusRing: "#E9D5FF"
    readonly property int radius: 14

    readonly property string iconFont: "Material Icons"
    readonly property var icons: ({
        "settings": "\ue8b8",
        "search": "\ue8b6",
        "close": "\ue5cd",
        "check": "\ue5ca",
        "arrowBack": "\ue5c4",
        "chevronLeft": "\ue5cb",
        "chevronRight": "\ue5cc",
        "rocket": "\ueb9b",
        "download": "\uf090",
        "add": "\ue145",
        "import": "\ue8d7",
        "extension": "\ue87b",
        "play": "\ue037",
        "edit": "\ue3c9",
        "sparkle": "\ue65f",
        "grid": "\ue9b0",
        "bug": "\ue868",
        "box": "\ue1a1",
        "inbox": "\ue156",
        "sailing": "\ue502",
        "verified": "\uef76",
        "checkCircle": "\ue86c",
        "share": "\ue80d",
        "delete": "\ue872",
        "deleteOutline": "\ue92e",
        "verify": "\uf0c5",
        "info": "\ue88e",
        "warning": "\ue002",
        "errorOutline": "\ue001",
        "folderOpen": "\ue2c8",
        "folder": "\ue2c7",
        "createNewFolder": "\ue2cc",
        "arrowUpward": "\ue5d8",
        "arrowDownward": "\ue5db",
        "link": "\ue157",
        "copy": "\ue14d",
        "refresh": "\ue5d5",
        "upgrade": "\uf0fb",
        "gamepad": "\uea28"
    })

    // The tone of a label chip as a colour, from the rule's name ("danger", "accent" or "muted").
    function toneColor(tone) {
        return tone === "danger" ? danger : tone === "accent" ? primary : textMuted
    }
}
