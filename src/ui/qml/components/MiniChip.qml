import QtQuick
import QtQuick.Controls
import Zentrova

// A small rounded label chip in one tone: the text solid, fill and border faint.
//   text     the label (plain text)
//   accent   primary tone
//   danger   red tone; wins over accent
//   (neither: the muted text tone)
Rectangle {
    id: chip
    property string text
    property bool accent: false
    property bool danger: false
    readonly property string tone: ViewRules.tone(accent, danger)
    readonly property color toneColor: Theme.toneColor(tone)

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.12)
    border.width: 1
    border.color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.35)

    Label {
        id: label
        anchors.centerIn: parent
        text: chip.text
        textFormat: Text.PlainText
        color: chip.toneColor
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }
}
