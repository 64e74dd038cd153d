import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// One entry of the side bar; the entry of the selected page is highlighted.
ItemDelegate {
    id: entry
    required property DetectorScreen screen
    required property int page
    required property bool selected
    property string iconName

    Layout.fillWidth: true
    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    Accessible.name: text
    onClicked: screen.pageIndex = page

    contentItem: RowLayout {
        spacing: 12
        Icon {
            iconName: entry.iconName
            color: entry.selected ? MaterialScheme.primary : MaterialScheme.textOnSurfaceVariant
        }
        Label {
            Layout.fillWidth: true
            text: entry.text
            elide: Text.ElideRight
            font.pixelSize: 14
            font.weight: entry.selected ? Font.DemiBold : Font.Medium
            color: entry.selected ? MaterialScheme.primary : MaterialScheme.textOnSurface
            Accessible.ignored: true
        }
    }

    background: Rectangle {
        radius: 12
        color: entry.selected ? MaterialScheme.primaryContainer
               : entry.hovered ? Qt.rgba(MaterialScheme.textOnSurface.r, MaterialScheme.textOnSurface.g,
                                         MaterialScheme.textOnSurface.b, 0.06) : "transparent"
    }
}
