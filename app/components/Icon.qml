import QtQuick
import Kellora
import QtQuick.Controls.impl

// One Material icon of assets/icons, tinted.
IconImage {
    property string iconName
    property int size: 24
    source: iconName ? "qrc:/kellora/assets/icons/" + iconName + ".svg" : ""
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    color: MaterialScheme.textOnSurfaceVariant
    Accessible.ignored: true
}
