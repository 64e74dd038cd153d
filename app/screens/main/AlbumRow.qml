import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// One user album: tick box, title, counts and an album icon; a tap anywhere ticks or unticks it.
ItemDelegate {
    id: row
    required property DetectorScreen screen
    required property var album
    required property int index
    readonly property bool ticked: screen.selectedAlbumIds.includes(album.id)

    objectName: "albumRow_" + album.id
    text: album.title
    leftPadding: 8
    rightPadding: 16
    topPadding: 6
    bottomPadding: 6
    Accessible.name: album.title
    // The row itself is not a stop for Tab: its tick box is.
    focusPolicy: Qt.NoFocus
    onClicked: screen.toggleAlbum(album.id)

    contentItem: RowLayout {
        spacing: 8
        CheckBox {
            id: tick
            objectName: "albumCheck_" + row.album.id
            checked: row.ticked
            // The box shows the selection; a click only asks for the change.
            nextCheckState: function () { return checkState; }
            onClicked: row.screen.toggleAlbum(row.album.id)
            Accessible.name: row.album.title
            // A screen reader's toggle or press must change the selection, not only the box.
            Accessible.onToggleAction: row.screen.toggleAlbum(row.album.id)
            Accessible.onPressAction: row.screen.toggleAlbum(row.album.id)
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
                text: row.album.title
                font.bold: true
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
            AppText {
                objectName: "albumSubtitle"
                Layout.fillWidth: true
                text: row.album.photoCount + " fotos · " + row.album.videoCount + " videos · " + row.album.count
                      + " elementos"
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
