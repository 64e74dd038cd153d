import QtQuick
import Kellora
import QtQuick.Controls

// A plain text button in the primary colour, for a dialog's secondary answer.
Button {
    id: control
    flat: true
    font.capitalization: Font.MixedCase
    font.weight: Font.Medium
    Material.foreground: MaterialScheme.primary
    Accessible.name: text
    Accessible.onPressAction: if (control.enabled) control.clicked()
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    FocusRing {
        owner: control
        anchors.fill: control.background
        shapeRadius: 4
    }
}
