import QtQuick
import Zentrova

// One icon of the Material Icons font.
//   name   a key of Theme.icons ("settings", "extension", …)
//   size   pixel size (default 20); color: the glyph's colour (default the primary text colour)
Text {
    property string name
    property int size: 20
    text: Theme.icons[name] || ""
    font.family: Theme.iconFont
    font.pixelSize: size
    color: Theme.textPrimary
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
