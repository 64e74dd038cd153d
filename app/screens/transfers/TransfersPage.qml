import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// Transfers: every export run, newest first, with when it started, what went where, its counts
// and how it ended. A row opens the run's details and errors; "Abrir carpeta" opens its
// destination in the system's file manager. The same whatever the device state.
Item {
    id: page
    required property UserInterface userInterface
    objectName: "transfersPage"

    TransfersScreen {
        id: transfers
        userInterface: page.userInterface
        window: page.Window.window
    }

    CenteredCard {
        objectName: "noTransfersCard"
        anchors.fill: parent
        visible: transfers.transfers.count === 0
        maximumWidth: 650

        Icon {
            Layout.alignment: Qt.AlignHCenter
            iconName: "swap_horiz"
            size: 64
            color: MaterialScheme.primary
        }
        AppText {
            Layout.fillWidth: true
            text: "Transferencias"
            font.pixelSize: 24
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }
        AppText {
            objectName: "noTransfersText"
            Layout.fillWidth: true
            text: transfers.readError !== "" ? transfers.readError
                : transfers.loading ? "Cargando..."
                : "Todavía no hay transferencias. Cada exportación quedará anotada aquí."
            color: MaterialScheme.textOnSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
        }
    }

    Rectangle {
        visible: transfers.transfers.count > 0
        anchors.fill: parent
        radius: 16
        color: MaterialScheme.surfaceContainerLow
        border.width: 1
        border.color: MaterialScheme.outlineVariant

        ListView {
            id: transferList
            objectName: "transferList"
            anchors.fill: parent
            anchors.margins: 4
            clip: true
            model: transfers.transfers
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            activeFocusOnTab: true
            Accessible.role: Accessible.List
            Accessible.name: "Transferencias"
            ScrollBar.vertical: ScrollBar {
                policy: transferList.contentHeight > transferList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            delegate: TransferRow {
                width: ListView.view.width
                onOpened: transfers.verTransferencia(index)
                onFolderOpened: transfers.abrirCarpeta(index)
            }
        }
    }
}
