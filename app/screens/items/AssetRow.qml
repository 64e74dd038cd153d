import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// One item of an item screen's list: its kind's icon, device file name and path, and its labels
// (the kind, "LIVE" for a Live Photo, "SOLO EN ICLOUD" for an item whose original is not on the
// iPhone).
// Everything it shows comes from the model's roles, so a row costs nothing while it scrolls.
ItemDelegate {
    id: row
    required property string filename
    required property string remotePath
    required property bool isVideo
    required property bool isLive
    required property bool onlyInCloud
    required property int index

    focusPolicy: Qt.NoFocus
    hoverEnabled: false
    leftPadding: 12
    rightPadding: 16
    topPadding: 6
    bottomPadding: 6
    Accessible.role: Accessible.ListItem
    Accessible.name: filename + (isVideo ? ", video" : ", foto") + (isLive ? ", Live" : "")
                     + (onlyInCloud ? ", solo en iCloud" : "")
    Accessible.description: remotePath

    contentItem: RowLayout {
        spacing: 12
        Icon {
            iconName: row.isVideo ? "videocam" : "image"
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                Layout.fillWidth: true
                text: row.filename
                font.pixelSize: 14
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            Label {
                Layout.fillWidth: true
                text: row.remotePath
                font.pixelSize: 12
                color: MaterialScheme.textOnSurfaceVariant
                elide: Text.ElideMiddle
                Accessible.ignored: true
            }
        }
        Label {
            objectName: "cloudMark"
            visible: row.onlyInCloud
            text: "SOLO EN ICLOUD"
            font.pixelSize: 11
            font.bold: true
            color: MaterialScheme.tertiary
            Accessible.ignored: true
        }
        Label {
            objectName: "liveMark"
            visible: row.isLive
            text: "LIVE"
            font.pixelSize: 11
            font.bold: true
            color: MaterialScheme.primary
            Accessible.ignored: true
        }
        Label {
            text: row.isVideo ? "VIDEO" : "FOTO"
            font.pixelSize: 11
            font.bold: true
            color: MaterialScheme.textOnSurfaceVariant
            Accessible.ignored: true
        }
    }

    Rectangle {
        visible: row.index > 0
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: MaterialScheme.outlineVariant
    }
}
