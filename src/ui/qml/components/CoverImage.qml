import QtQuick

// A picture that cross-fades to a new URL over 450 ms once the new picture has loaded. While there is
// no URL, or the picture cannot be shown, it is transparent (the fill behind it shows).
//   url   the picture's address; "" for none
//   shownUrl (read-only)  the URL whose picture is showing now ("" for none)
Item {
    id: cover
    property string url
    readonly property string shownUrl: front.status === Image.Ready && front.opacity > 0 ? front.source.toString() : ""

    property Image front: first
    property Image back: second
    // Decoded at the size drawn, in steps, so that a small change of the window's size does not
    // decode the picture again.
    readonly property size decodeSize: Qt.size(Math.ceil(width / 128) * 128, Math.ceil(height / 64) * 64)

    Image {
        id: first
        anchors.fill: parent
        sourceSize: cover.decodeSize
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        opacity: 0
        onStatusChanged: cover.settle(first)
    }

    Image {
        id: second
        anchors.fill: parent
        sourceSize: cover.decodeSize
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        opacity: 0
        onStatusChanged: cover.settle(second)
    }

    NumberAnimation { id: fadeIn; property: "opacity"; to: 1; duration: 450; easing.type: Easing.InOutQuad }
    NumberAnimation { id: fadeOut; property: "opacity"; to: 0; duration: 450; easing.type: Easing.InOutQuad }

    function load() {
        if (url.length > 0 && front.source.toString() === url)
            return
        // The incoming picture loads behind the shown one, then the two cross-fade.
        const incoming = back
        if (incoming.source.toString() !== url)
            incoming.source = url
        if (incoming.status !== Image.Loading)
            settle(incoming)
    }

    function settle(image) {
        if (image !== back || image.source.toString() !== url || image.status === Image.Loading)
            return
        fadeOut.stop()
        fadeIn.stop()
        back = front
        front = image
        fadeOut.target = back
        fadeOut.start()
        if (image.status === Image.Ready) {
            fadeIn.target = image
            fadeIn.start()
        } else {
            image.opacity = 0
        }
    }

    onUrlChanged: load()
    Component.onCompleted: load()
}
