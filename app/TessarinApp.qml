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
    // The start-up cuts this size to the free area of a smaller screen. Below the minimum the pages
    // scroll, so every control stays reachable.
    width: 1280
    height: 720
    minimumWidth: 600
    minimumHeight: 360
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
        onFolderPickerRequested: {
            app.focusBeforeDialog = app.activeFocusItem
            if (userInterface.systemFolderPicker)
                folderDialog.open()
            else
                folderPicker.open()
        }
        onUrlOpenRequested: address => Qt.openUrlExternally(address)
        onQuestionRequested: (request, title, text, rejectText, acceptText) => app.showDialog(request,
            questionDialog, { titleText: title, text: text, rejectText: rejectText, acceptText: acceptText })
        onMessageRequested: (request, title, text, buttonText, selectable, folder, details) => app.showDialog(
            request, noticeDialog, { titleText: title, text: text, buttonText: buttonText, selectable: selectable,
                                     folder: folder, details: details })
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
        const opener = app.activeFocusItem
        const dialog = component.createObject(app, properties)
        dialog.closed.connect(() => {
            // The window may be going away with the dialog open.
            if (!userInterface)
                return
            userInterface.answer(request, dialog.answer !== undefined ? dialog.answer : UserInterface.Accepted)
            dialog.destroy()
            app.giveFocusBack(opener)
        })
        dialog.open()
    }

    // The control that had the keyboard before the folder picker opened.
    property Item focusBeforeDialog: null

    // After a dialog, the keyboard goes back to the control that opened it, if it is still shown.
    // Later, once the closing dialog has handed the focus back itself.
    function giveFocusBack(opener) {
        Qt.callLater(() => {
            if (opener && opener.visible && opener.enabled)
                opener.forceActiveFocus(Qt.TabFocusReason)
        })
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
    // Closing during a run asks first: stopping after the current file and closing, or copying on.
    onClosing: close => {
        if (userInterface.runningExports.count === 0)
            return
        close.accepted = false
        if (closingAfterExports || closeQuestion.visible)
            return
        closeQuestion.open()
    }

    QuestionDialog {
        id: closeQuestion
        objectName: "closeQuestion"
        titleText: "Hay una transferencia en curso"
        text: "Hay una transferencia en curso. Si cierras Kellora ahora, se detendrá después del archivo "
              + "actual; podrás continuarla más tarde pulsando de nuevo el botón de exportar."
        rejectText: "Seguir copiando"
        acceptText: "Detener y cerrar"
        // Enter keeps the copy going: stopping is never the answer given by a reflex.
        rejectIsDefault: true
        onAboutToShow: answer = UserInterface.NoAnswer
        onClosed: {
            if (answer !== UserInterface.Accepted)
                return
            app.closingAfterExports = true
            userInterface.runningExports.stopAll()
            // The runs may have ended while the question was shown.
            if (userInterface.runningExports.count === 0)
                Qt.callLater(app.close)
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
        NoticeDialog {
            onOpenFolderRequested: userInterface.openFolder(folder)
        }
    }
    Component {
        id: keepAlbumsDialog
        KeepAlbumsDialog {}
    }

    // The system's folder picker: no title, no start folder.
    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        onAccepted: {
            userInterface.answerFolderPicker(selectedFolder)
            app.giveFocusBack(app.focusBeforeDialog)
        }
        onRejected: {
            userInterface.cancelFolderPicker()
            app.giveFocusBack(app.focusBeforeDialog)
        }
    }

    // Where the desktop offers no folder dialog: the window's own, in Spanish.
    FolderPickerDialog {
        id: folderPicker
        onChosen: folder => {
            userInterface.answerFolderPickerPath(folder)
            app.giveFocusBack(app.focusBeforeDialog)
        }
        onDismissed: {
            userInterface.cancelFolderPicker()
            app.giveFocusBack(app.focusBeforeDialog)
        }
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
