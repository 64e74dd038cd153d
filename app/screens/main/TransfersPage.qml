import QtQuick
import Kellora
import QtQuick.Layouts

// Transfers: a card that says what the page will hold; the same whatever the device state.
CenteredCard {
    objectName: "transfersPage"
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
        Layout.fillWidth: true
        text: "Aquí podremos consultar las transferencias realizadas con Kellora."
        color: MaterialScheme.textOnSurfaceVariant
        horizontalAlignment: Text.AlignHCenter
    }
}
