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
        visible: list.screen.albums.length === 0
        anchors.centerIn: parent
        text: "No se encontraron álbumes de usuario."
        color: MaterialScheme.textOnSurfaceVariant
    }

    Rectangle {
        visible: list.screen.albums.length > 0
        anchors.fill: parent
        radius: 16
        color: MaterialScheme.surfaceContainerLow
        border.width: 1
        border.color: MaterialScheme.outlineVariant

        ListView {
            objectName: "albumListView"
            anchors.fill: parent
            anchors.margins: 4
            clip: true
            model: list.screen.albums
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: AlbumRow {
                required property var modelData
                width: ListView.view.width
                screen: list.screen
                album: modelData
            }
        }
    }
}
