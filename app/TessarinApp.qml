import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs

// The root of the application: the window, its theme, the main screen, the item screens opened
// over it, and the dialogs the screens ask for.
ApplicationWindow {
    id: app
    required property string executableFolder
    required property string cacheFolder
    // Closing was asked while exports ran: the window closes once each has finished its file.
    property bool closingAfterExports: false

    title: "Kellora"
    width: 1280
    height: 720
    minimumWidth: 800
    minimumHeight: 560
    visible: true
    locale: Qt.locale("es_ES")
    color: MaterialScheme.surface

    Material.theme: Material.Light
    Material.primary: MaterialScheme.primary
    Material.accent: MaterialScheme.primary
    Material.background: MaterialScheme.surface
    Material.foreground: MaterialScheme.textOnSurface

    UserInterface {
        id: userInterface
        onSnackBarRequested: (text, durationMs) => snackBar.show(text, durationMs)
        onFolderPickerRequested: folderDialog.open()
        onUrlOpenRequested: address => Qt.openUrlExternally(address)
        onQuestionRequested: (request, title, text, rejectText, acceptText) => app.showDialog(request,
            questionDialog, { titleText: title, text: text, rejectText: rejectText, acceptText: acceptText })
        onMessageRequested: (request, title, text, buttonText, selectable) => app.showDialog(request,
            noticeDialog, { titleText: title, text: text, buttonText: buttonText, selectable: selectable })
        onProgressDialogRequested: (request, run) => app.showDialog(request, keepAlbumsDialog, { run: run })
        onItemScreenRequested: (request, screen) => {
            itemPage.request = request
            itemPage.screen = screen
            itemPage.active = true
        }
    }

    // Opens a dialog for a request and answers it when the dialog closes: with the dialog's own
    // answer where it has one (the question), else as accepted.
    function showDialog(request, component, properties) {
        const dialog = component.createObject(app, properties)
        dialog.closed.connect(() => {
            // The window may be going away with the dialog open.
            if (!userInterface)
                return
            userInterface.answer(request, dialog.answer !== undefined ? dialog.answer : UserInterface.Accepted)
            dialog.destroy()
        })
        dialog.open()
    }

    Connections {
        target: userInterface.runningExports
        function onCountChanged() {
            if (app.closingAfterExports && userInterface.runningExports.count === 0)
                Qt.callLater(app.close)
        }
    }

    // Exports under way are asked to stop after their current file, and the window waits for them:
    // every file then ends whole and every manifest reaches the disk.
    onClosing: close => {
        if (userInterface.runningExports.count > 0) {
            close.accepted = false
            closingAfterExports = true
            userInterface.runningExports.stopAll()
        }
    }

    DetectorScreen {
        id: detectorScreen
        objectName: "detectorScreen"
        userInterface: userInterface
        executableFolder: app.executableFolder
        cacheFolder: app.cacheFolder
    }

    DetectorScreenView {
        anchors.fill: parent
        screen: detectorScreen
        visible: !itemPage.active
    }

    // An item screen, as a full page over the main screen until its back control closes it.
    Loader {
        id: itemPage
        property int request: 0
        property AssetsScreen screen: null
        anchors.fill: parent
        active: false
        sourceComponent: AssetsScreenView {
            screen: itemPage.screen
            onBack: {
                const request = itemPage.request
                itemPage.active = false
                itemPage.screen = null
                userInterface.answer(request, UserInterface.Accepted)
            }
        }
    }

    Component {
        id: questionDialog
        QuestionDialog {}
    }
    Component {
        id: noticeDialog
        NoticeDialog {}
    }
    Component {
        id: keepAlbumsDialog
        KeepAlbumsDialog {}
    }

    // The system's folder picker: no title, no start folder.
    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        onAccepted: userInterface.answerFolderPicker(selectedFolder)
        onRejected: userInterface.cancelFolderPicker()
    }

    // Shown while the window waits for exports to finish their current file before it closes.
    Popup {
        objectName: "closingNotice"
        visible: app.closingAfterExports
        modal: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: Overlay.overlay
        padding: 24
        contentItem: AppText {
            objectName: "closingNoticeText"
            text: "Terminando el archivo actual antes de cerrar..."
            font.bold: true
        }
    }

    SnackBar {
        id: snackBar
    }
}
