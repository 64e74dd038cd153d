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
        RowLayout {
            visible: header.screen.connected
            spacing: 6
            AppText {
                objectName: "headerDeviceNameText"
                visible: header.screen.deviceName !== ""
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                text: header.screen.deviceName
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            AppText {
                visible: header.screen.deviceName !== ""
                text: "·"
                font.pixelSize: 12
                Accessible.ignored: true
            }
            SelectableText {
                objectName: "udidText"
                text: "ID: " + header.screen.udid
            }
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
