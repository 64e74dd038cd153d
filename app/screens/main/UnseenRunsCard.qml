import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// The runs whose item screen was closed while they ran: what each exports, how far it got, and its
// end with the folder to open. Shown on every page of the main screen while there is one.
ColumnLayout {
    id: card
    required property UnseenRuns runs

    objectName: "unseenRunsCard"
    visible: runs.count > 0
    spacing: 8

    Repeater {
        model: card.runs
        delegate: Card {
            id: entry
            required property int index
            required property string what
            required property string destination
            required property bool running
            required property bool stopping
            required property real fraction
            required property string stateText

            objectName: "unseenRun_" + index
            Layout.fillWidth: true
            padding: 14
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Icon {
                    iconName: "swap_horiz"
                    size: 24
                    color: MaterialScheme.primary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    AppText {
                        objectName: "unseenRunWhat_" + entry.index
                        Layout.fillWidth: true
                        text: entry.what + " → " + entry.destination
                        font.bold: true
                        wrapMode: Text.NoWrap
                        elide: Text.ElideMiddle
                        ToolTip.visible: whatArea.containsMouse && truncated
                        ToolTip.text: entry.destination
                        MouseArea {
                            id: whatArea
                            anchors.fill: parent
                            hoverEnabled: true
                            acceptedButtons: Qt.NoButton
                        }
                    }
                    AppText {
                        objectName: "unseenRunState_" + entry.index
                        Layout.fillWidth: true
                        text: entry.stateText
                        font.pixelSize: 13
                        color: MaterialScheme.textOnSurfaceVariant
                        Accessible.role: Accessible.StatusBar
                    }
                }
                OutlinedButton {
                    objectName: "unseenRunStop_" + entry.index
                    visible: entry.running
                    enabled: !entry.stopping
                    text: "Detener"
                    iconName: "stop"
                    onClicked: card.runs.detener(entry.index)
                }
                OutlinedButton {
                    objectName: "unseenRunOpenFolder_" + entry.index
                    visible: !entry.running
                    text: "Abrir carpeta"
                    iconName: "folder_open"
                    onClicked: card.runs.abrirCarpeta(entry.index)
                }
                TextButton {
                    objectName: "unseenRunClose_" + entry.index
                    visible: !entry.running
                    text: "Cerrar"
                    onClicked: card.runs.cerrar(entry.index)
                }
            }
            ProgressBar {
                objectName: "unseenRunBar_" + entry.index
                visible: entry.running
                Layout.fillWidth: true
                from: 0
                to: 1
                value: entry.fraction
                Accessible.name: "Progreso de " + entry.what
            }
        }
    }
}
