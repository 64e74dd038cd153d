import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// Whole collection: the connection, the destination and the export of the whole library. The page
// area scrolls it as a whole where the window is too small for it.
ColumnLayout {
    id: page
    required property DetectorScreen screen
    objectName: "collectionPage"
    spacing: 14

    ConnectionHeader {
        Layout.fillWidth: true
        screen: page.screen
    }
    DestinationCard {
        Layout.fillWidth: true
        screen: page.screen
    }
    Card {
        Layout.fillWidth: true
        padding: 28
        spacing: 14
        Icon {
            Layout.alignment: Qt.AlignHCenter
            iconName: "photo_library"
            size: 64
            color: MaterialScheme.primary
        }
        AppText {
            Layout.fillWidth: true
            text: "Toda mi colección"
            font.pixelSize: 24
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }
        AppText {
            Layout.fillWidth: true
            text: "Transfiere fotos y videos de toda la biblioteca del iPhone.\nLos elementos eliminados recientemente no se incluyen."
            color: MaterialScheme.textOnSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
        }
        FilledButton {
            objectName: "exportarColeccionButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            text: "Exportar toda la colección"
            iconName: "download"
            enabled: page.screen.canExportCollection
            onClicked: page.screen.exportarTodaLaColeccion()
        }
    }
    // The cards stay together at the top of a taller page.
    Item {
        Layout.fillHeight: true
    }
}
