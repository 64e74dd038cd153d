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
    // Room on the right of a page for its scroll bar.
    readonly property int scrollGutter: 16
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
            // The page's scroll bar runs in this margin, beside the page, never over it.
            Layout.rightMargin: 24 - view.scrollGutter
            spacing: 16

            RowLayout {
                objectName: "titleRow"
                visible: view.page !== DetectorScreen.HomePage
                Layout.fillWidth: true
                Layout.rightMargin: view.scrollGutter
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
                    text: view.screen.connectedText
                    font.pixelSize: 13
                    wrapMode: Text.NoWrap
                }
            }

            UnseenRunsCard {
                Layout.fillWidth: true
                Layout.rightMargin: view.scrollGutter
                runs: view.screen.userInterface.unseenRuns
            }

            // A page gets the room there is, and scrolls as a whole where the window is smaller than
            // it needs: every control stays reachable in a small window or at a large scale.
            Flickable {
                id: pageArea
                objectName: "pageArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: width
                contentHeight: Math.max(height, pageLoader.implicitHeight)
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    objectName: "pageScrollBar"
                    policy: pageArea.contentHeight > pageArea.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                Loader {
                    id: pageLoader
                    objectName: "pageLoader"
                    width: pageArea.width - view.scrollGutter
                    height: pageArea.contentHeight
                    sourceComponent: [homePage, albumsPage, collectionPage, transfersPage, aboutPage][view.page]
                }

                // Where the reader left the page. A flow swaps the page for the busy card and back
                // around its dialogs, and a card shorter than the window pulls the page up to its
                // top; once the page is tall again, it is back where it was, so the controls stay
                // where the pointer aims.
                property real readerY: 0
                onContentYChanged: {
                    // Pulled up to the end of a page that became shorter: not the reader's move.
                    const lowest = Math.max(0, contentHeight - height)
                    if (contentY < readerY && contentY >= lowest - 0.5)
                        return
                    readerY = contentY
                }
                onContentHeightChanged: {
                    if (contentY < readerY && readerY <= contentHeight - height)
                        contentY = readerY
                }
                Connections {
                    target: view
                    // Another page starts at its top.
                    function onPageChanged() {
                        pageArea.readerY = 0
                        pageArea.contentY = 0
                    }
                }

                // The control the keyboard moves to is scrolled into view.
                Connections {
                    target: view.Window.window
                    function onActiveFocusItemChanged() {
                        const item = view.Window.window ? view.Window.window.activeFocusItem : null
                        if (!item || pageArea.contentHeight <= pageArea.height)
                            return
                        // Only a control the keyboard landed on: a page that takes the focus back
                        // from a control that went (the busy card came) is no place to go to.
                        if (item.focusPolicy === undefined && !item.activeFocusOnTab)
                            return
                        let inPage = item
                        while (inPage && inPage !== pageLoader)
                            inPage = inPage.parent
                        if (!inPage)
                            return
                        const top = item.mapToItem(pageLoader, 0, 0).y
                        if (top < pageArea.contentY)
                            pageArea.contentY = Math.max(0, top - 8)
                        else if (top + item.height > pageArea.contentY + pageArea.height)
                            pageArea.contentY = Math.min(pageArea.contentHeight - pageArea.height,
                                                         top + item.height - pageArea.height + 8)
                    }
                }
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
