import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// An item screen as a full page: the top bar with the back control, the counts, the export (or
// cancel) button, the progress while an export runs, the status line and the list of items.
Rectangle {
    id: view
    required property AssetsScreen screen
    // The back control: the page closes and the main screen shows again.
    signal back()

    objectName: "assetsScreen"
    color: MaterialScheme.surface
    Keys.onEscapePressed: view.back()

    // A screen opened ready to export gives its button the keyboard, so Enter starts the copy.
    Component.onCompleted: if (view.screen.startHint !== "")
                               Qt.callLater(() => exportButton.forceActiveFocus(Qt.TabFocusReason))

    function counted(n, one, many) {
        return n + " " + (n === 1 ? one : many)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Top bar.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 64
            color: MaterialScheme.surfaceContainer
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 16
                spacing: 8
                ToolButton {
                    id: backButton
                    objectName: "backButton"
                    icon.source: "qrc:/kellora/assets/icons/arrow_back.svg"
                    icon.color: MaterialScheme.textOnSurface
                    focus: true
                    Accessible.name: "Volver"
                    Accessible.onPressAction: view.back()
                    Keys.onReturnPressed: view.back()
                    Keys.onEnterPressed: view.back()
                    onClicked: view.back()
                    ToolTip.visible: hovered
                    ToolTip.text: "Volver"
                }
                AppText {
                    objectName: "topBarTitle"
                    Layout.fillWidth: true
                    text: view.screen.title
                    font.pixelSize: 20
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            Layout.bottomMargin: 12
            spacing: 8

            AppText {
                objectName: "heading"
                Layout.fillWidth: true
                text: view.screen.title
                font.pixelSize: 28
                font.bold: true
                Accessible.role: Accessible.Heading
            }
            AppText {
                objectName: "itemCountText"
                Layout.fillWidth: true
                text: view.screen.itemCount === 1 ? "1 elemento encontrado"
                                                   : view.screen.itemCount + " elementos encontrados"
            }
            AppText {
                objectName: "kindCountText"
                Layout.fillWidth: true
                text: view.counted(view.screen.photoCount, "foto", "fotos") + " · "
                      + view.counted(view.screen.videoCount, "video", "videos")
                color: MaterialScheme.textOnSurfaceVariant
            }
            AppText {
                objectName: "libraryMarksText"
                visible: view.screen.livePhotoCount > 0 || view.screen.onlyInCloudCount > 0
                Layout.fillWidth: true
                text: [view.screen.livePhotoCount > 0 ? view.screen.livePhotoCount + " Live Photos" : "",
                       view.screen.onlyInCloudCount > 0 ? "Solo en iCloud: " + view.screen.onlyInCloudCount : ""]
                      .filter(part => part !== "").join(" · ")
                color: MaterialScheme.textOnSurfaceVariant
            }
            AppText {
                objectName: "startHintText"
                visible: view.screen.startHint !== "" && !view.screen.exporting && !view.screen.ended
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: view.screen.startHint
                font.bold: true
                wrapMode: Text.Wrap
            }
            FilledButton {
                id: exportButton
                objectName: "exportButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: view.screen.exporting ? "Cancelar transferencia"
                      : view.screen.resumable ? "Continuar exportación" : view.screen.exportLabel
                iconName: view.screen.exporting ? "stop" : "download"
                enabled: view.screen.connected
                onClicked: view.screen.pressButton()
                // A start never hands its focus to its own cancel: the focus the start left here
                // (or that the HEIC question gives back when it closes) goes on to the progress,
                // so a second Space, or a held one, does not stop the run. Tab still reaches it.
                onActiveFocusChanged: {
                    if (activeFocus && view.screen.exporting && startHandOver.running)
                        progressBar.forceActiveFocus()
                }
                Timer {
                    id: startHandOver
                    interval: 1500
                }
                Connections {
                    target: view.screen
                    function onStateChanged() {
                        if (!view.screen.exporting || exportButton.wasExporting) {
                            exportButton.wasExporting = view.screen.exporting
                            return
                        }
                        exportButton.wasExporting = true
                        startHandOver.restart()
                        if (exportButton.activeFocus)
                            progressBar.forceActiveFocus()
                    }
                }
                property bool wasExporting: false
            }

            ColumnLayout {
                id: progressBlock
                // The run under way: the block shows its counts as it tells them.
                readonly property RunTracker run: view.screen.run

                objectName: "progressBlock"
                visible: view.screen.exporting
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 6
                AppText {
                    objectName: "readyText"
                    Layout.fillWidth: true
                    text: progressBlock.run ? "Listos " + progressBlock.run.ready + " de " + progressBlock.run.total : ""
                    font.bold: true
                }
                ProgressBar {
                    id: progressBar
                    objectName: "progressBar"
                    focusPolicy: Qt.TabFocus
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: progressBlock.run ? progressBlock.run.fraction : 0
                    Accessible.name: "Progreso de la exportación"
                }
                AppText {
                    objectName: "currentFileText"
                    Layout.fillWidth: true
                    text: "Archivo actual: " + (progressBlock.run ? progressBlock.run.currentFile : "")
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                    font.pixelSize: 13
                }
                AppText {
                    objectName: "convertedText"
                    visible: progressBlock.run !== null
                             && (progressBlock.run.converted > 0 || progressBlock.run.existingJpg > 0)
                    Layout.fillWidth: true
                    text: progressBlock.run ? "Convertidos a JPG: " + progressBlock.run.converted
                                             + " · JPG ya existentes: " + progressBlock.run.existingJpg : ""
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 13
                }
            }

            OutlinedButton {
                objectName: "screenOpenFolderButton"
                visible: view.screen.ended && !view.screen.exporting
                Layout.alignment: Qt.AlignHCenter
                text: "Abrir carpeta"
                iconName: "folder_open"
                onClicked: view.screen.abrirCarpeta()
            }
            AppText {
                objectName: "statusText"
                visible: view.screen.status !== ""
                Layout.fillWidth: true
                text: view.screen.status
                horizontalAlignment: Text.AlignHCenter
                color: MaterialScheme.textOnSurfaceVariant
                Accessible.role: Accessible.StatusBar
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: MaterialScheme.outlineVariant
        }

        ListView {
            id: assetList
            objectName: "assetListView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: view.screen.items
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: view.screen.itemCount + " elementos"
            ScrollBar.vertical: ScrollBar {
                policy: assetList.contentHeight > assetList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            delegate: AssetRow {
                width: ListView.view.width
            }
        }
    }
}
