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
    // A text edit is no control and does not take the style's typeface by itself: it borrows a
    // label's.
    font.family: styleFont.font.family
    font.pixelSize: 12
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Label {
        id: styleFont
        visible: false
    }
}
