import QtQuick
import Kellora
import QtQuick.Layouts

// Shown on the device pages while no iPhone is connected.
CenteredCard {
    id: card
    required property DetectorScreen screen
    objectName: "noIphoneCard"
    maximumWidth: 650

    Logo {
        size: 82
        Layout.alignment: Qt.AlignHCenter
    }
    AppText {
        objectName: "noIphoneTitle"
        Layout.fillWidth: true
        text: "iPhone no detectado"
        font.pixelSize: 32
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
    }
    AppText {
        Layout.fillWidth: true
        text: "Conecta tu iPhone con un cable USB y desbloquéalo\npara continuar."
        color: MaterialScheme.textOnSurfaceVariant
        font.pixelSize: 15
        horizontalAlignment: Text.AlignHCenter
    }
    FilledButton {
        objectName: "comprobarNuevamenteButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 320
        Layout.topMargin: 8
        text: card.screen.checking ? "Comprobando..." : "Comprobar nuevamente"
        iconName: "refresh"
        enabled: !card.screen.checking
        onClicked: card.screen.comprobar()
    }
    // Windows reaches an iPhone through Apple's device app, from the Microsoft Store.
    OutlinedButton {
        objectName: "obtenerDispositivosButton"
        visible: Qt.platform.os === "windows"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 320
        text: "Obtener Dispositivos Apple"
        iconName: "download"
        onClicked: card.screen.obtenerDispositivosApple()
    }
    // Linux reaches it through the usbmuxd service; there is nothing to download from a store.
    AppText {
        objectName: "linuxDeviceHelp"
        visible: Qt.platform.os !== "windows"
        Layout.fillWidth: true
        text: "En Linux, Kellora lee el iPhone a través del servicio usbmuxd: instala el paquete "
              + "«usbmuxd» si falta y comprueba que el servicio esté en marcha. Al conectar el iPhone, "
              + "desbloquéalo y pulsa «Confiar» cuando pregunte si confías en esta computadora."
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 14
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 8
        implicitHeight: tips.implicitHeight + 32
        radius: 12
        color: Qt.rgba(MaterialScheme.surfaceContainerHighest.r, MaterialScheme.surfaceContainerHighest.g,
                       MaterialScheme.surfaceContainerHighest.b, 0.55)
        AppText {
            id: tips
            objectName: "tipsText"
            anchors.fill: parent
            anchors.margins: 16
            text: "• Usa un cable USB original o de buena calidad\n• Desbloquea tu iPhone\n• Si no se detecta, intenta otro puerto USB\n• Asegúrate de que tu iPhone confía en esta computadora"
            font.pixelSize: 13
            lineHeight: 1.3
        }
    }
}
