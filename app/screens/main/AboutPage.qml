import QtQuick
import Kellora
import QtQuick.Layouts

// About: the logo, the name and the version; the same whatever the device state.
CenteredCard {
    objectName: "aboutPage"
    maximumWidth: 620

    Logo {
        Layout.alignment: Qt.AlignHCenter
        size: 86
    }
    AppText {
        Layout.fillWidth: true
        text: "Kellora"
        font.pixelSize: 28
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
    }
    AppText {
        Layout.fillWidth: true
        text: "Versión " + Qt.application.version
        color: MaterialScheme.textOnSurfaceVariant
        horizontalAlignment: Text.AlignHCenter
    }
    AppText {
        Layout.fillWidth: true
        text: "Transfiere tus recuerdos. Conserva tus álbumes."
        horizontalAlignment: Text.AlignHCenter
    }
}
