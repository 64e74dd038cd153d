import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// The main screen: the side bar on the left and, on the right, the title row and the selected page,
// all drawn from the screen's state.
Item {
    id: view
    required property DetectorScreen screen

    readonly property int page: screen.pageIndex
    readonly property var pageNames: ["Inicio", "Álbumes", "Toda mi colección", "Transferencias", "Acerca de"]

    RowLayout {
        anchors.fill: parent
        spacing: 0

        SideBar {
            Layout.preferredWidth: 220
            Layout.fillHeight: true
            screen: view.screen
            page: view.page
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: MaterialScheme.outlineVariant
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 24
            spacing: 16

            RowLayout {
                objectName: "titleRow"
                visible: view.page !== DetectorScreen.HomePage
                Layout.fillWidth: true
                spacing: 8
                AppText {
                    objectName: "pageTitle"
                    Layout.fillWidth: true
                    text: view.pageNames[view.page]
                    font.pixelSize: 28
                    font.bold: true
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                }
                Rectangle {
                    visible: view.screen.connected
                    width: 10
                    height: 10
                    radius: 5
                    color: MaterialScheme.primary
                }
                AppText {
                    objectName: "connectedIndicator"
                    visible: view.screen.connected
                    text: "iPhone conectado"
                    font.pixelSize: 13
                    wrapMode: Text.NoWrap
                }
            }

            Loader {
                objectName: "pageLoader"
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: [homePage, albumsPage, collectionPage, transfersPage, aboutPage][view.page]
            }
        }
    }

    Component {
        id: homePage
        DevicePage {
            screen: view.screen
            content: HomePage {
                screen: view.screen
            }
        }
    }
    Component {
        id: albumsPage
        DevicePage {
            screen: view.screen
            content: AlbumsPage {
                screen: view.screen
            }
        }
    }
    Component {
        id: collectionPage
        DevicePage {
            screen: view.screen
            content: CollectionPage {
                screen: view.screen
            }
        }
    }
    Component {
        id: transfersPage
        TransfersPage {
            userInterface: view.screen.userInterface
        }
    }
    Component {
        id: aboutPage
        AboutPage {}
    }
}
