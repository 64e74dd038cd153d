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
    // Reachable by Tab; Space, Enter and a screen reader's press change the page as a click does.
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.role: Accessible.PageTab
    Accessible.selected: selected
    Accessible.onPressAction: entry.clicked()
    Keys.onReturnPressed: entry.clicked()
    Keys.onEnterPressed: entry.clicked()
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
        border.width: entry.visualFocus ? 2 : 0
        border.color: MaterialScheme.primary
        color: entry.selected ? MaterialScheme.primaryContainer
               : entry.hovered ? Qt.rgba(MaterialScheme.textOnSurface.r, MaterialScheme.textOnSurface.g,
                                         MaterialScheme.textOnSurface.b, 0.06) : "transparent"
    }
}
