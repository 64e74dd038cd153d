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
    // The answer that Enter gives and that is drawn as the primary button: acceptText unless the
    // safe answer is rejectText (keeping a run going, say). The safe answer then stands last.
    property bool rejectIsDefault: false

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
        // The other answer as a text button, then the default one as the primary button; each
        // keeps its object name (rejectText, acceptText) whichever it is.
        Loader {
            id: secondaryButton
            sourceComponent: dialog.rejectIsDefault ? textAccept : textReject
        }
        Loader {
            id: primaryButton
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            sourceComponent: dialog.rejectIsDefault ? filledReject : filledAccept
        }
    }
    Component {
        id: textReject
        TextButton {
            objectName: "questionRejectButton"
            text: dialog.rejectText
            onClicked: dialog.finish(UserInterface.Rejected)
        }
    }
    Component {
        id: filledReject
        FilledButton {
            objectName: "questionRejectButton"
            text: dialog.rejectText
            onClicked: dialog.finish(UserInterface.Rejected)
        }
    }
    Component {
        id: textAccept
        TextButton {
            objectName: "questionAcceptButton"
            text: dialog.acceptText
            onClicked: dialog.finish(UserInterface.Accepted)
        }
    }
    Component {
        id: filledAccept
        FilledButton {
            objectName: "questionAcceptButton"
            text: dialog.acceptText
            onClicked: dialog.finish(UserInterface.Accepted)
        }
    }

    function finish(value) {
        answer = value
        close()
    }
    // The default answer shows its focus ring at once, so a keyboard user sees where Enter goes.
    onOpened: primaryButton.item.forceActiveFocus(Qt.TabFocusReason)
}
