import QtQuick
import Kellora
import QtQuick.Layouts

// A rounded card; its children are laid out from top to bottom.
Rectangle {
    default property alias content: body.data
    property int padding: 20
    property alias spacing: body.spacing

    implicitWidth: body.implicitWidth + 2 * padding
    implicitHeight: body.implicitHeight + 2 * padding
    radius: 16
    color: MaterialScheme.surfaceContainerLow
    border.width: 1
    border.color: MaterialScheme.outlineVariant

    ColumnLayout {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: parent.padding
        spacing: 12
    }
}
