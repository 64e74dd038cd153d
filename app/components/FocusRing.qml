import QtQuick
import Kellora

// The ring that shows which control the keyboard is on: drawn just outside the control's own
// shape, in the primary colour, while the control has focus from the keyboard.
Rectangle {
    // The control whose keyboard focus the ring shows.
    required property Item owner
    property real shapeRadius: height / 2

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    radius: shapeRadius + 3
    color: "transparent"
    border.width: 2
    border.color: MaterialScheme.primary
    visible: owner.visualFocus
}
