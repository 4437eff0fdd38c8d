pragma Singleton
import QtQuick

// Colours of the dark violet scheme shared by every screen.
QtObject {
    readonly property color seed: "#8B5CF6"
    readonly property color surface: "#121218"
    readonly property color surfaceRaised: "#1C1B24"
    readonly property color textPrimary: "#E6E1EC"
    readonly property color textMuted: "#A09CAB"
    readonly property color outline: "#2E2C38"
    readonly property int radius: 14
}
