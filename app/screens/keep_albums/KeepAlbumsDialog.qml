import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// The progress of "Conservar álbumes": modal, closed only by "Aceptar" once the run has ended. Its
// first appearance launches the run.
Dialog {
    id: dialog
    required property KeepAlbumsRun run

    objectName: "keepAlbumsDialog"
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    padding: 24
    // The content is 480 logical pixels wide.
    width: 480 + leftPadding + rightPadding

    header: DialogTitle {
        objectName: "keepAlbumsTitle"
        text: "Conservando álbumes"
    }

    contentItem: ColumnLayout {
        spacing: 12
        AppText {
            objectName: "keepAlbumsMessage"
            Layout.fillWidth: true
            text: dialog.run.message
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StatusBar
        }
        ProgressBar {
            objectName: "keepAlbumsBar"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: dialog.run.fraction
            Accessible.name: "Progreso"
        }
        AppText {
            objectName: "keepAlbumsFile"
            visible: dialog.run.tracker.currentFile !== ""
            Layout.fillWidth: true
            text: dialog.run.tracker.currentFile
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            font.pixelSize: 13
            color: MaterialScheme.textOnSurfaceVariant
        }
    }

    footer: RowLayout {
        Item {
            Layout.fillWidth: true
        }
        FilledButton {
            id: button
            objectName: "keepAlbumsButton"
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            text: dialog.run.running ? "Cancelar" : "Aceptar"
            enabled: !dialog.run.running || !dialog.run.cancelling
            onClicked: dialog.run.running ? dialog.run.cancel() : dialog.close()
        }
    }

    onOpened: {
        button.forceActiveFocus()
        if (!run.started)
            run.start()
    }
}
