import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// The window's own folder picker, for desktops that offer no folder dialog: it chooses the folder
// it shows (an empty one too), goes up and into folders, takes a typed path and makes a new folder.
// No title. Each opening ends with chosen(folder) or, when closed any other way, dismissed().
Dialog {
    id: dialog
    signal chosen(string folder)
    signal dismissed()
    property bool choosing: false

    objectName: "folderPicker"
    modal: true
    closePolicy: Popup.CloseOnEscape
    // The keyboard starts on the list of subfolders.
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(640, Overlay.overlay ? Overlay.overlay.width - 32 : 640)
    height: Math.min(560, Overlay.overlay ? Overlay.overlay.height - 32 : 560)
    padding: 20

    FolderBrowser {
        id: browser
    }

    onAboutToShow: {
        choosing = false
        newFolderRow.visible = false
        if (browser.folder === "")
            browser.openHome()
        else
            browser.refresh()
    }
    onAccepted: choosing = true
    onClosed: choosing ? chosen(browser.folder) : dismissed()

    // "Elegir esta carpeta": a path typed but not yet confirmed with Enter is the one meant; it is
    // checked as Enter checks it, and a path that is no folder keeps the picker open with its reason.
    function chooseShownOrTyped() {
        if (pathField.text !== browser.folder && !browser.open(pathField.text)) {
            pathField.forceActiveFocus()
            return
        }
        dialog.accept()
    }

    contentItem: ColumnLayout {
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            OutlinedButton {
                objectName: "folderPickerUp"
                text: "Subir"
                iconName: "arrow_back"
                enabled: browser.canGoUp
                onClicked: browser.goUp()
            }
            TextField {
                id: pathField
                objectName: "folderPickerPath"
                Layout.fillWidth: true
                text: browser.folder
                selectByMouse: true
                placeholderText: "Ruta de la carpeta"
                Accessible.name: "Ruta de la carpeta"
                // A typed path is shown on Enter; the field then holds it in its clean form.
                onAccepted: if (browser.open(text)) folderList.forceActiveFocus()
                Connections {
                    target: browser
                    function onChanged() { pathField.text = browser.folder }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 12
            color: MaterialScheme.surfaceContainerLow
            border.width: 1
            border.color: folderList.activeFocus ? MaterialScheme.primary : MaterialScheme.outlineVariant

            AppText {
                objectName: "folderPickerEmpty"
                visible: browser.subfolders.length === 0
                anchors.centerIn: parent
                text: "Esta carpeta no tiene subcarpetas."
                color: MaterialScheme.textOnSurfaceVariant
            }

            ListView {
                id: folderList
                objectName: "folderPickerList"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                model: browser.subfolders
                boundsBehavior: Flickable.StopAtBounds
                focus: true
                activeFocusOnTab: true
                keyNavigationEnabled: true
                highlightMoveDuration: 0
                Accessible.role: Accessible.List
                Accessible.name: "Subcarpetas de " + browser.folder
                Keys.onReturnPressed: if (currentIndex >= 0) browser.openSubfolder(browser.subfolders[currentIndex])
                Keys.onEnterPressed: if (currentIndex >= 0) browser.openSubfolder(browser.subfolders[currentIndex])
                Keys.onBackPressed: browser.goUp()
                ScrollBar.vertical: ScrollBar {
                    policy: folderList.contentHeight > folderList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
                highlight: Rectangle {
                    radius: 8
                    color: "transparent"
                    border.width: folderList.activeFocus ? 2 : 0
                    border.color: MaterialScheme.primary
                }
                delegate: ItemDelegate {
                    required property string modelData
                    required property int index
                    objectName: "folderPickerEntry_" + modelData
                    width: ListView.view.width
                    text: modelData
                    focusPolicy: Qt.NoFocus
                    icon.source: "qrc:/kellora/assets/icons/folder.svg"
                    icon.color: MaterialScheme.primary
                    Accessible.name: modelData
                    // One click opens the folder: the folder chosen is always the one shown.
                    onClicked: browser.openSubfolder(modelData)
                }
            }
        }

        RowLayout {
            id: newFolderRow
            objectName: "newFolderRow"
            Layout.fillWidth: true
            visible: false
            spacing: 8
            TextField {
                id: newFolderName
                objectName: "newFolderName"
                Layout.fillWidth: true
                placeholderText: "Nombre de la carpeta nueva"
                Accessible.name: "Nombre de la carpeta nueva"
                onAccepted: createButton.clicked()
            }
            FilledButton {
                id: createButton
                objectName: "createFolderButton"
                text: "Crear"
                onClicked: if (browser.createFolder(newFolderName.text)) {
                               newFolderRow.visible = false
                               folderList.forceActiveFocus()
                           }
            }
        }

        AppText {
            objectName: "folderPickerError"
            visible: browser.error !== ""
            Layout.fillWidth: true
            text: browser.error
            color: MaterialScheme.error
            Accessible.role: Accessible.AlertMessage
        }
    }

    footer: RowLayout {
        spacing: 8
        OutlinedButton {
            objectName: "newFolderButton"
            Layout.leftMargin: 20
            Layout.bottomMargin: 16
            text: "Nueva carpeta"
            iconName: "folder"
            onClicked: {
                newFolderName.text = ""
                newFolderRow.visible = true
                newFolderName.forceActiveFocus()
            }
        }
        Item {
            Layout.fillWidth: true
        }
        TextButton {
            objectName: "folderPickerCancel"
            Layout.bottomMargin: 16
            text: "Cancelar"
            onClicked: dialog.reject()
        }
        FilledButton {
            objectName: "folderPickerChoose"
            Layout.rightMargin: 20
            Layout.bottomMargin: 16
            text: "Elegir esta carpeta"
            enabled: browser.folder !== "" || pathField.text.trim() !== ""
            onClicked: dialog.chooseShownOrTyped()
        }
    }
}
