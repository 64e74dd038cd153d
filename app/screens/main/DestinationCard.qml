import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// The destination folder, the button that chooses it, the export choices and the folders used
// last.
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
        // "Guardar en:" over the path; a long path loses its middle, so the folder's own name stays
        // in sight, and shows whole as a tooltip and to a screen reader.
        ColumnLayout {
            id: destination
            objectName: "destinationText"
            readonly property string text: card.screen.hasDestinationFolder
                                            ? "Guardar en:\n" + card.screen.destinationFolder
                                            : "Carpeta de destino: no seleccionada"
            Layout.fillWidth: true
            spacing: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            AppText {
                Layout.fillWidth: true
                text: card.screen.hasDestinationFolder ? "Guardar en:" : destination.text
                Accessible.ignored: true
            }
            AppText {
                id: path
                objectName: "destinationPath"
                visible: card.screen.hasDestinationFolder
                Layout.fillWidth: true
                text: card.screen.destinationFolder
                wrapMode: Text.NoWrap
                elide: Text.ElideMiddle
                Accessible.ignored: true
                HoverHandler {
                    id: pathHover
                }
                ToolTip.visible: pathHover.hovered && path.truncated
                ToolTip.text: card.screen.destinationFolder
                ToolTip.delay: 500
            }
        }
        OutlinedButton {
            objectName: "elegirButton"
            text: card.screen.hasDestinationFolder ? "Cambiar" : "Elegir"
            iconName: "folder_open"
            onClicked: card.screen.elegirCarpeta()
        }
    }

    // Choices that shape every export from here, kept from one start to the next.
    RowLayout {
        objectName: "exportChoices"
        Layout.fillWidth: true
        spacing: 16
        Switch {
            objectName: "includeEditsSwitch"
            text: "Incluir ediciones"
            checked: card.screen.includeEdits
            enabled: !card.screen.busy
            onToggled: card.screen.includeEdits = checked
            Accessible.name: text
            Accessible.description: ToolTip.text
            ToolTip.visible: hovered
            ToolTip.text: "Guarda junto a cada foto o video editado en el iPhone su versión editada (IMG_E…)."
            ToolTip.delay: 500
        }
        Switch {
            objectName: "dateFoldersSwitch"
            text: "Carpetas por fecha"
            checked: card.screen.dateFolders
            enabled: !card.screen.busy
            onToggled: card.screen.dateFolders = checked
            Accessible.name: text
            Accessible.description: ToolTip.text
            ToolTip.visible: hovered
            ToolTip.text: "Guarda toda la colección (y cada álbum conservado) en carpetas AAAA/MM según la fecha de captura; lo ya guardado se queda donde está."
            ToolTip.delay: 500
        }
        Item {
            Layout.fillWidth: true
        }
    }

    // The folders used last, chosen again with one press.
    Flow {
        objectName: "recentDestinations"
        visible: card.screen.recentDestinations.length > 0
        Layout.fillWidth: true
        spacing: 4
        AppText {
            height: 36
            verticalAlignment: Text.AlignVCenter
            text: "Usadas hace poco:"
            font.pixelSize: 13
            color: MaterialScheme.textOnSurfaceVariant
        }
        Repeater {
            model: card.screen.recentDestinations
            TextButton {
                required property string modelData
                required property int index
                objectName: "recentDestination_" + index
                // The folder's own name; the whole path as a tooltip and to a screen reader.
                text: modelData.replace(/[\\/]+$/, "").split(/[\\/]/).pop() || modelData
                Accessible.name: "Usar la carpeta " + modelData
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: modelData
                ToolTip.delay: 500
                enabled: !card.screen.busy
                onClicked: card.screen.usarCarpetaReciente(modelData)
            }
        }
    }
}
