import QtQuick
import QtQuick.Layouts
import Kellora

// The application logo; its corners are rounded in the image itself.
Image {
    property int size: 38
    source: "qrc:/kellora/assets/logo_kellora.png"
    width: size
    Layout.preferredWidth: size
    height: size
    Layout.preferredHeight: size
    sourceSize: Qt.size(size * 2, size * 2)
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
    Accessible.role: Accessible.Graphic
    Accessible.name: "Kellora"
}
