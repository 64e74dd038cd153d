import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// One run of the history: when and how it ended, what went where, its counts, and "Abrir
// carpeta". A click, Enter or a screen reader's press opens its details.
ItemDelegate {
    id: row
    required property int index
    required property string when
    required property string exported
    required property string destination
    required property string counts
    required property string ending
    required property int errorCount
    signal opened
    signal folderOpened

    objectName: "transferRow_" + index
    highlighted: ListView.isCurrentItem && ListView.view.activeFocus
    leftPadding: 16
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.ListItem
    // The state once: a failed count in counts says "with errors" already.
    Accessible.name: [when, exported, ending].filter(part => part !== "").join(", ") + ". Destino: " + destination
                     + (counts !== "" ? ". " + counts : "")
    Accessible.onPressAction: row.opened()
    onClicked: row.opened()
    Keys.onReturnPressed: row.opened()
    Keys.onEnterPressed: row.opened()

    contentItem: RowLayout {
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                objectName: "transferHeading"
                Layout.fillWidth: true
                text: row.when + " · " + row.exported
                font.bold: true
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            AppText {
                Layout.fillWidth: true
                text: "→ " + row.destination
                font.pixelSize: 13
                wrapMode: Text.NoWrap
                elide: Text.ElideMiddle
                Accessible.ignored: true
            }
            AppText {
                objectName: "transferCounts"
                Layout.fillWidth: true
                text: [row.counts, row.ending].filter(part => part !== "").join(" · ")
                font.pixelSize: 12
                color: MaterialScheme.textOnSurfaceVariant
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                Accessible.ignored: true
            }
        }
        OutlinedButton {
            objectName: "openFolderButton_" + row.index
            text: "Abrir carpeta"
            iconName: "folder_open"
            onClicked: row.folderOpened()
        }
    }

    Rectangle {
        visible: row.index > 0
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: MaterialScheme.outlineVariant
    }
}
