import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs

// The root of the application: the window, its theme, and the main screen.
ApplicationWindow {
    id: app
    required property string executableFolder
    required property string cacheFolder

    title: "Kellora"
    width: 1280
    height: 720
    minimumWidth: 800
    minimumHeight: 560
    visible: true
    locale: Qt.locale("en_US")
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
    }

    // The system's folder picker: no title, no start folder.
    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        onAccepted: userInterface.answerFolderPicker(selectedFolder)
        onRejected: userInterface.cancelFolderPicker()
    }

    SnackBar {
        id: snackBar
    }
}
