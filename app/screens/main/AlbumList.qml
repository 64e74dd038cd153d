import QtQuick
import Kellora
import QtQuick.Controls

// The user albums of the device, in the library's order, or the text that says there are none.
Item {
    id: list
    required property DetectorScreen screen
    objectName: "albumList"
    implicitHeight: 160

    AppText {
        objectName: "noAlbumsText"
        visible: list.screen.albums.count === 0
        anchors.centerIn: parent
        text: "No se encontraron álbumes de usuario."
        color: MaterialScheme.textOnSurfaceVariant
    }

    Rectangle {
        visible: list.screen.albums.count > 0
        anchors.fill: parent
        radius: 16
        color: MaterialScheme.surfaceContainerLow
        border.width: 1
        border.color: MaterialScheme.outlineVariant

        ListView {
            id: albumListView
            objectName: "albumListView"
            anchors.fill: parent
            anchors.margins: 4
            clip: true
            model: list.screen.albums
            boundsBehavior: Flickable.StopAtBounds
            // Back where it was when the list is drawn again (after a pulled cable, another page).
            Component.onCompleted: Qt.callLater(restorePosition)
            property bool positionKept: false
            function restorePosition() {
                if (!list || !list.screen)
                    return
                contentY = Math.min(list.screen.albumListPosition, Math.max(0, contentHeight - height))
                positionKept = true
            }
            onContentYChanged: if (positionKept && count > 0) list.screen.albumListPosition = contentY
            // Always drawn while there are more rows than fit, so a cut last row reads as "more".
            ScrollBar.vertical: ScrollBar {
                objectName: "albumListScrollBar"
                policy: albumListView.contentHeight > albumListView.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            delegate: AlbumRow {
                width: ListView.view.width
                screen: list.screen
            }
        }
    }
}
