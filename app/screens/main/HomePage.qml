import QtQuick
import Kellora
import QtQuick.Layouts

// Home: the device, the destination, the album list with the selection, and the actions.
ColumnLayout {
    id: page
    required property DetectorScreen screen
    objectName: "homePage"
    spacing: 14

    ColumnLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 2
        Icon {
            Layout.alignment: Qt.AlignHCenter
            iconName: "phone_iphone"
            size: 44
            color: MaterialScheme.primary
        }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            text: page.screen.connectedText
            font.pixelSize: 24
            font.bold: true
        }
        // The phone's name beside its identifier, on the one line the identifier had: the page
        // keeps its height, and its buttons their place.
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            AppText {
                objectName: "deviceNameText"
                visible: page.screen.deviceName !== ""
                // The phone's own words: never read as markup.
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                text: page.screen.deviceName
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            AppText {
                visible: page.screen.deviceName !== ""
                text: "·"
                font.pixelSize: 13
                Accessible.ignored: true
            }
            SelectableText {
                objectName: "udidText"
                text: "ID: " + page.screen.udid
            }
        }
    }

    DestinationCard {
        Layout.fillWidth: true
        screen: page.screen
    }

    // A keeping run that a pulled cable stopped, offered again once the iPhone is back.
    Card {
        objectName: "resumeCard"
        visible: page.screen.resumeText !== ""
        Layout.fillWidth: true
        padding: 14
        color: MaterialScheme.primaryContainer
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            AppText {
                objectName: "resumeText"
                Layout.fillWidth: true
                text: page.screen.resumeText
            }
            FilledButton {
                objectName: "resumeButton"
                text: "Continuar transferencia"
                iconName: "download"
                enabled: page.screen.canExportAlbums
                onClicked: page.screen.conservarMisAlbumes()
            }
        }
    }

    AlbumList {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: implicitHeight
        screen: page.screen
    }

    AppText {
        objectName: "selectionLine"
        Layout.fillWidth: true
        text: page.screen.selectedCount === 0 ? "Ningún álbum seleccionado"
              : page.screen.selectedCount === 1 ? "1 álbum seleccionado"
              : page.screen.selectedCount + " álbumes seleccionados"
        font.pixelSize: 12
        color: MaterialScheme.textOnSurfaceVariant
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        FilledButton {
            objectName: "conservarButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: "Conservar álbumes"
            iconName: "folder_copy"
            enabled: page.screen.canExportAlbums
            onClicked: page.screen.conservarMisAlbumes()
        }
        FilledButton {
            objectName: "todaColeccionButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: "Toda mi colección"
            iconName: "photo_library"
            enabled: page.screen.canExportCollection
            onClicked: page.screen.exportarTodaLaColeccion()
        }
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 12
        OutlinedButton {
            objectName: "continuarButton"
            text: "Continuar"
            iconName: "arrow_forward"
            enabled: page.screen.canExportAlbums
            onClicked: page.screen.continuar()
        }
        OutlinedButton {
            objectName: "comprobarButton"
            text: page.screen.checking ? "Comprobando..." : "Comprobar"
            iconName: "refresh"
            enabled: !page.screen.checking
            onClicked: page.screen.comprobar()
        }
    }
}
