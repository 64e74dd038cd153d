import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// One user album: tick box, title, counts and an album icon; a tap anywhere ticks or unticks it.
ItemDelegate {
    id: row
    required property DetectorScreen screen
    required property int index
    required property var albumId
    required property string title
    required property int photoCount
    required property int videoCount
    required property int itemCount
    required property bool selected
    required property string sharedTitleFolder

    objectName: "albumRow_" + albumId
    text: title
    leftPadding: 8
    rightPadding: 16
    topPadding: 6
    bottomPadding: 6
    Accessible.name: title
    // The row itself is not a stop for Tab: its tick box is.
    focusPolicy: Qt.NoFocus
    onClicked: screen.toggleAlbum(albumId)

    function counted(n, one, many) {
        return n + " " + (n === 1 ? one : many)
    }

    contentItem: RowLayout {
        spacing: 8
        CheckBox {
            id: tick
            objectName: "albumCheck_" + row.albumId
            checked: row.selected
            // The box shows the selection; a click only asks for the change.
            nextCheckState: function () { return checkState; }
            onClicked: row.screen.toggleAlbum(row.albumId)
            Accessible.name: row.title
            // A screen reader's toggle or press must change the selection, not only the box.
            Accessible.onToggleAction: row.screen.toggleAlbum(row.albumId)
            Accessible.onPressAction: row.screen.toggleAlbum(row.albumId)
            // Tab may land on a row below the visible part of the list: it scrolls into view.
            onActiveFocusChanged: if (activeFocus && row.ListView.view)
                                      row.ListView.view.positionViewAtIndex(row.index, ListView.Contain)
            FocusRing {
                owner: tick
                anchors.fill: tick.indicator
                shapeRadius: 4
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                objectName: "albumTitle"
                Layout.fillWidth: true
                text: row.title
                font.bold: true
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
            AppText {
                objectName: "albumSubtitle"
                Layout.fillWidth: true
                text: row.counted(row.photoCount, "foto", "fotos") + " · "
                      + row.counted(row.videoCount, "video", "videos") + " · "
                      + row.counted(row.itemCount, "elemento", "elementos")
                      // Another album has this title: the folder each gets tells them apart.
                      + (row.sharedTitleFolder !== "" ? " · carpeta «" + row.sharedTitleFolder + "»" : "")
                font.pixelSize: 12
                color: MaterialScheme.textOnSurfaceVariant
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
        }
        Icon {
            iconName: "photo_album"
            color: MaterialScheme.textOnSurfaceVariant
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
