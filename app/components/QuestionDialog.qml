import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// A modal question with two answers; a tap outside does not close it, Escape closes it without an
// answer. Once closed, answer tells which: UserInterface.Accepted, Rejected or NoAnswer.
Dialog {
    id: dialog
    property string titleText
    property string text
    property string rejectText
    property string acceptText
    property int answer: UserInterface.NoAnswer

    objectName: "questionDialog"
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, Overlay.overlay ? Overlay.overlay.width - 48 : 520)
    padding: 24

    header: DialogTitle {
        objectName: "questionTitle"
        text: dialog.titleText
    }

    contentItem: AppText {
        objectName: "questionText"
        text: dialog.text
    }

    footer: RowLayout {
        spacing: 8
        Item {
            Layout.fillWidth: true
        }
        TextButton {
            objectName: "questionRejectButton"
            text: dialog.rejectText
            onClicked: dialog.finish(UserInterface.Rejected)
        }
        FilledButton {
            id: acceptButton
            objectName: "questionAcceptButton"
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            text: dialog.acceptText
            onClicked: dialog.finish(UserInterface.Accepted)
        }
    }

    function finish(value) {
        answer = value
        close()
    }
    // The default answer shows its focus ring at once, so a keyboard user sees where Enter goes.
    onOpened: acceptButton.forceActiveFocus(Qt.TabFocusReason)
}
