import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Controls.impl

// A filled button in the primary colour, with a Material icon; greyed while disabled.
Button {
    id: control
    property string iconName

    font.capitalization: Font.MixedCase
    font.weight: Font.Medium
    icon.source: iconName ? "qrc:/kellora/assets/icons/" + iconName + ".svg" : ""
    icon.width: 18
    icon.height: 18
    icon.color: labelColor
    leftPadding: 20
    rightPadding: 24
    spacing: 8
    Accessible.name: text
    // A screen reader's press and the keyboard's Enter do what a click does.
    Accessible.onPressAction: if (control.enabled) control.clicked()
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    readonly property color labelColor: enabled ? MaterialScheme.textOnPrimary
                                                : Qt.rgba(MaterialScheme.textOnSurface.r, MaterialScheme.textOnSurface.g,
                                                          MaterialScheme.textOnSurface.b, 0.38)

    contentItem: IconLabel {
        spacing: control.spacing
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.labelColor
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 40
        radius: height / 2
        color: !control.enabled ? Qt.rgba(MaterialScheme.textOnSurface.r, MaterialScheme.textOnSurface.g,
                                          MaterialScheme.textOnSurface.b, 0.12)
               : control.down ? Qt.darker(MaterialScheme.primary, 1.2)
               : control.hovered ? Qt.lighter(MaterialScheme.primary, 1.15) : MaterialScheme.primary
        FocusRing {
            owner: control
        }
    }
}
