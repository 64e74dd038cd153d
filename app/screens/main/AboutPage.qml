import QtQuick
import Kellora
import QtQuick.Layouts

// About: the logo, the name, the version, the licence and the notices of the components Kellora
// ships; the same whatever the device state.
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
    AppText {
        objectName: "licenceText"
        Layout.fillWidth: true
        Layout.topMargin: 8
        text: "Licencia: software propietario. © Kellora. Todos los derechos reservados."
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 13
    }
    AppText {
        Layout.fillWidth: true
        Layout.topMargin: 8
        text: "Avisos de terceros"
        font.bold: true
        Accessible.role: Accessible.Heading
    }
    // The notices shipped inside the program, so they read the same on every system.
    SelectableText {
        objectName: "thirdPartyNotices"
        Layout.fillWidth: true
        wrapMode: TextEdit.Wrap
        activeFocusOnTab: true
        text: ThirdPartyNotices.text
    }
}
