import QtQuick
import Kellora
import QtQuick.Layouts

// The connection state and the check button, on the albums and whole collection pages.
RowLayout {
    id: header
    required property DetectorScreen screen
    objectName: "connectionHeader"
    spacing: 14

    Icon {
        iconName: header.screen.connected ? "phone_iphone" : "mobile_off"
        size: 40
        color: MaterialScheme.primary
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        AppText {
            objectName: "statusText"
            Layout.fillWidth: true
            text: header.screen.status
            font.pixelSize: 22
            font.bold: true
        }
        AppText {
            objectName: "headerDeviceNameText"
            visible: header.screen.connected && header.screen.deviceName !== ""
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: header.screen.deviceName
            font.weight: Font.Medium
        }
        SelectableText {
            objectName: "udidText"
            visible: header.screen.connected
            text: "ID: " + header.screen.udid
        }
    }
    OutlinedButton {
        objectName: "headerComprobarButton"
        text: header.screen.checking ? "Comprobando..." : "Comprobar"
        iconName: "refresh"
        enabled: !header.screen.checking
        onClicked: header.screen.comprobar()
    }
}
