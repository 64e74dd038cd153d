import QtQuick
import Kellora
import QtQuick.Controls
import QtQuick.Layouts

// The fixed side bar: logo and name, the page entries, and the version at the bottom.
Rectangle {
    id: bar
    required property DetectorScreen screen
    required property int page

    color: MaterialScheme.surfaceContainerLow

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 4

        RowLayout {
            Layout.bottomMargin: 20
            Layout.topMargin: 4
            spacing: 10
            Logo {
                size: 38
            }
            AppText {
                text: "Kellora"
                font.pixelSize: 20
                font.bold: true
                wrapMode: Text.NoWrap
            }
        }

        NavItem {
            objectName: "navHome"
            screen: bar.screen
            page: DetectorScreen.HomePage
            selected: bar.page === page
            iconName: "home_outlined"
            text: "Inicio"
        }
        NavItem {
            objectName: "navAlbums"
            screen: bar.screen
            page: DetectorScreen.AlbumsPage
            selected: bar.page === page
            iconName: "photo_album_outlined"
            text: "Álbumes"
        }
        NavItem {
            objectName: "navCollection"
            screen: bar.screen
            page: DetectorScreen.CollectionPage
            selected: bar.page === page
            iconName: "photo_library_outlined"
            text: "Toda mi colección"
        }
        NavItem {
            objectName: "navTransfers"
            screen: bar.screen
            page: DetectorScreen.TransfersPage
            selected: bar.page === page
            iconName: "swap_horiz"
            text: "Transferencias"
        }

        Item {
            Layout.fillHeight: true
        }

        NavItem {
            objectName: "navAbout"
            screen: bar.screen
            page: DetectorScreen.AboutPage
            selected: bar.page === page
            iconName: "info_outlined"
            text: "Acerca de"
        }

        AppText {
            objectName: "versionText"
            Layout.fillWidth: true
            Layout.topMargin: 12
            text: "Kellora v" + Qt.application.version + "\nTransfiere tus recuerdos."
            font.pixelSize: 11
            color: MaterialScheme.textOnSurfaceVariant
        }
    }
}
