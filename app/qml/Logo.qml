import QtQuick
import Kellora

// The application logo; its corners are rounded in the image itself.
Image {
    property int size: 38
    source: "qrc:/kellora/assets/logo_kellora.png"
    implicitWidth: size
    implicitHeight: size
    sourceSize: Qt.size(size * 2, size * 2)
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
    Accessible.role: Accessible.Graphic
    Accessible.name: "Kellora"
}
