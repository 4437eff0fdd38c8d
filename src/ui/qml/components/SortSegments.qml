import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects
import Zentrova

// A row of segments of which exactly one is chosen, drawn as one outlined pill.
//   labels          the segments' texts, in order
//   current         the index of the chosen segment
//   chosen(index)   a segment was pressed (also the chosen one; the receiver decides)
Item {
    id: root
    objectName: "sortSegments"
    property var labels: []
    property int current: 0
    signal chosen(int index)

    implicitWidth: row.implicitWidth
    implicitHeight: 40
    width: implicitWidth
    height: implicitHeight

    Item {
        id: body
        anchors.fill: parent
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: body.width; height: body.height; radius: body.height / 2 }
        }

        Row {
            id: row
            height: parent.height

            Repeater {
                model: root.labels

                delegate: AbstractButton {
                    id: segment
                    objectName: "sortSegment"
                    required property int index
                    required property string modelData
                    readonly property bool selected: index === root.current
                    text: modelData
                    checkable: false
                    height: row.height
                    implicitWidth: segmentRow.implicitWidth + 36
                    onClicked: root.chosen(index)
                    FocusRing { shown: segment.visualFocus; inset: -1; radius: 4 }

                    background: Rectangle {
                        color: segment.selected ? Theme.primaryContainer
                                                : segment.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent"
                        Rectangle {
                            // The divider between two segments.
                            visible: segment.index > 0
                            width: 1
                            height: parent.height
                            color: Theme.outlineStrong
                        }
                    }

                    contentItem: Item {
                        Row {
                            id: segmentRow
                            anchors.centerIn: parent
                            spacing: 6
                            Icon {
                                visible: segment.selected
                                name: "check"
                                size: 18
                                color: Theme.primaryContainerText
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Label {
                                text: segment.text
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.Medium
                                color: segment.selected ? Theme.primaryContainerText : Theme.textPrimary
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: Theme.outlineStrong
    }
}
