import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// Shown on the device pages while the screen is busy.
CenteredCard {
    required property DetectorScreen screen
    objectName: "processingCard"
    maximumWidth: 520

    BusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        running: true
        Accessible.name: "Procesando"
    }
    AppText {
        objectName: "processingStatus"
        Layout.fillWidth: true
        text: screen.status
        font.pixelSize: 22
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
    }
    AppText {
        Layout.fillWidth: true
        text: "Procesando, espera un momento..."
        color: MaterialScheme.textOnSurfaceVariant
        horizontalAlignment: Text.AlignHCenter
    }
}
