import QtQuick
import Kellora
import QtQuick.Layouts

// The destination folder and the button that chooses it.
Card {
    id: card
    required property DetectorScreen screen
    objectName: "destinationCard"
    padding: 16

    RowLayout {
        Layout.fillWidth: true
        spacing: 14
        Icon {
            iconName: "folder"
            size: 28
            color: MaterialScheme.primary
        }
        AppText {
            objectName: "destinationText"
            Layout.fillWidth: true
            text: card.screen.hasDestinationFolder ? "Guardar en:\n" + card.screen.destinationFolder
                                                   : "Carpeta de destino: no seleccionada"
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        OutlinedButton {
            objectName: "elegirButton"
            text: card.screen.hasDestinationFolder ? "Cambiar" : "Elegir"
            iconName: "folder_open"
            onClicked: card.screen.elegirCarpeta()
        }
    }
}
