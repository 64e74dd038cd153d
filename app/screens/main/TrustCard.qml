import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// Shown on the device pages while the connected iPhone refuses the tools: it has not trusted this
// computer yet, or it is locked. Says what to do; the screen tries again by itself.
CenteredCard {
    id: card
    required property DetectorScreen screen
    objectName: "trustCard"
    maximumWidth: 650

    Icon {
        Layout.alignment: Qt.AlignHCenter
        iconName: "phone_iphone"
        size: 64
        color: MaterialScheme.primary
    }
    AppText {
        objectName: "trustTitle"
        Layout.fillWidth: true
        text: card.screen.deviceLocked ? "Desbloquea tu iPhone" : "Confía en esta computadora"
        font.pixelSize: 28
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
    }
    AppText {
        objectName: "trustLead"
        Layout.fillWidth: true
        text: card.screen.deviceLocked
              ? "El iPhone está conectado, pero está bloqueado y no deja leer sus fotos."
              : "El iPhone está conectado, pero todavía no confía en esta computadora."
        color: MaterialScheme.textOnSurfaceVariant
        font.pixelSize: 15
        horizontalAlignment: Text.AlignHCenter
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: steps.implicitHeight + 32
        radius: 12
        color: Qt.rgba(MaterialScheme.surfaceContainerHighest.r, MaterialScheme.surfaceContainerHighest.g,
                       MaterialScheme.surfaceContainerHighest.b, 0.55)
        AppText {
            id: steps
            objectName: "trustSteps"
            anchors.fill: parent
            anchors.margins: 16
            // A locked iPhone that trusts this computer already needs only to be unlocked.
            text: card.screen.deviceLocked
                  ? "1. Desbloquea el iPhone con su código.\n"
                    + "2. Espera: Kellora vuelve a intentarlo por sí sola en unos segundos."
                  : "1. Desbloquea el iPhone con su código.\n"
                    + "2. Cuando el iPhone pregunte si confías en esta computadora, toca «Confiar» e "
                    + "introduce el código.\n"
                    + "3. Espera: Kellora vuelve a intentarlo por sí sola en unos segundos."
            font.pixelSize: 14
            lineHeight: 1.3
        }
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 10
        BusyIndicator {
            running: true
            implicitWidth: 28
            implicitHeight: 28
            Accessible.name: "Esperando al iPhone"
        }
        AppText {
            objectName: "trustStatus"
            text: card.screen.status
            font.pixelSize: 14
        }
    }
    AppText {
        objectName: "trustDeniedHint"
        visible: !card.screen.deviceLocked
        Layout.fillWidth: true
        text: "Si tocaste «No confiar», desconecta el cable y vuelve a conectarlo para que el iPhone pregunte de nuevo."
        color: MaterialScheme.textOnSurfaceVariant
        font.pixelSize: 12
        horizontalAlignment: Text.AlignHCenter
    }
}
