import QtQuick
import Kellora
import QtQuick.Controls

// The window's message bar: one short message at a time, shown for its duration.
Rectangle {
    id: bar
    property string text
    property int duration: 0

    function show(message, durationMs) {
        text = message;
        duration = durationMs;
        visible = true;
        timer.restart();
    }

    objectName: "snackBar"
    visible: false
    z: 1000
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 24
    width: Math.min(label.implicitWidth + 48, parent.width - 48)
    height: label.height + 28
    radius: 8
    color: MaterialScheme.inverseSurface
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    AppText {
        id: label
        objectName: "snackBarText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 24
        text: bar.text
        color: MaterialScheme.inverseOnSurface
    }

    Timer {
        id: timer
        interval: bar.duration
        onTriggered: bar.visible = false
    }
}
