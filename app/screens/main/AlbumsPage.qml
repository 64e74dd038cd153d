import QtQuick
import Kellora
import QtQuick.Layouts

// Albums: the connection, the destination, the album list and its actions.
ColumnLayout {
    id: page
    required property DetectorScreen screen
    objectName: "albumsPage"
    spacing: 14

    ConnectionHeader {
        Layout.fillWidth: true
        screen: page.screen
    }
    DestinationCard {
        Layout.fillWidth: true
        screen: page.screen
    }
    AlbumList {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: implicitHeight
        screen: page.screen
    }
    RowLayout {
        visible: page.screen.albums.count > 0
        Layout.fillWidth: true
        spacing: 12
        FilledButton {
            objectName: "conservarButton"
            Layout.fillWidth: true
            text: "Conservar álbumes"
            iconName: "folder_copy"
            enabled: page.screen.hasDestinationFolder
            onClicked: page.screen.conservarMisAlbumes()
        }
        OutlinedButton {
            objectName: "continuarButton"
            text: "Continuar"
            iconName: "arrow_forward"
            enabled: page.screen.hasDestinationFolder
            onClicked: page.screen.continuar()
        }
    }
}
