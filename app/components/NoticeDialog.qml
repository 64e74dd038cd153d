import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// A modal message with one button, which closes it, and "Abrir carpeta" when it is about a folder.
// A long text scrolls; a selectable one can be marked and copied.
Dialog {
    id: dialog
    property string titleText
    property string text
    property string buttonText
    property bool selectable: false
    // A folder the message is about: "Abrir carpeta" asks for it to be opened.
    property string folder
    // The words of a tool or of the system behind the text, shown under "Detalles" when asked for.
    property string details
    property bool showingDetails: false
    signal openFolderRequested()

    objectName: "noticeDialog"
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, Overlay.overlay ? Overlay.overlay.width - 48 : 560)
    padding: 24

    header: DialogTitle {
        objectName: "noticeTitle"
        text: dialog.titleText
    }

    contentItem: ScrollView {
        objectName: "noticeScroll"
        implicitHeight: Math.min(body.implicitHeight,
                                 (Overlay.overlay ? Overlay.overlay.height : 720) * 0.55)
        contentWidth: availableWidth
        clip: true

        Column {
            id: body
            width: parent.width
            spacing: 12
            Loader {
                id: textItem
                width: parent.width
                sourceComponent: dialog.selectable ? selectableText : plainText
            }
            SelectableText {
                objectName: "noticeDetails"
                visible: dialog.showingDetails && dialog.details !== ""
                width: parent.width
                text: dialog.details
                wrapMode: TextEdit.Wrap
                font.pixelSize: 12
                color: MaterialScheme.textOnSurfaceVariant
            }
        }
    }

    Component {
        id: plainText
        AppText {
            objectName: "noticeText"
            text: dialog.text
        }
    }
    Component {
        id: selectableText
        SelectableText {
            objectName: "noticeText"
            text: dialog.text
            wrapMode: TextEdit.Wrap
            font.pixelSize: 14
        }
    }

    footer: RowLayout {
        spacing: 8
        TextButton {
            objectName: "noticeDetailsButton"
            visible: dialog.details !== ""
            Layout.leftMargin: 16
            Layout.bottomMargin: 16
            text: dialog.showingDetails ? "Ocultar detalles" : "Detalles"
            onClicked: dialog.showingDetails = !dialog.showingDetails
        }
        Item {
            Layout.fillWidth: true
        }
        TextButton {
            objectName: "openFolderButton"
            visible: dialog.folder !== ""
            Layout.bottomMargin: 16
            text: "Abrir carpeta"
            onClicked: dialog.openFolderRequested()
        }
        FilledButton {
            id: button
            objectName: "noticeButton"
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            text: dialog.buttonText
            onClicked: dialog.close()
        }
    }
    // The button shows its focus ring at once, so a keyboard user sees where Enter goes.
    onOpened: button.forceActiveFocus(Qt.TabFocusReason)
}
