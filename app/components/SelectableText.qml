import QtQuick
import Kellora
import QtQuick.Controls

// Text the user can mark and copy.
TextEdit {
    readOnly: true
    selectByMouse: true
    color: MaterialScheme.textOnSurface
    selectionColor: MaterialScheme.primaryContainer
    selectedTextColor: MaterialScheme.textOnPrimaryContainer
    // TextEdit does not take the style's typeface by itself.
    font.family: Qt.application.font.family
    font.pixelSize: 12
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
