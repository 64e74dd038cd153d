import QtQuick
import Kellora

// A page that works with the connected iPhone: the no-device card while none is connected, the
// trust card while the iPhone refuses the tools, the busy card while the screen is busy, its own
// content otherwise.
Loader {
    id: page
    required property DetectorScreen screen
    property Component content

    sourceComponent: !screen.connected ? noIphone : screen.waitingForTrust ? trust : screen.busy ? processing : content

    Component {
        id: noIphone
        NoIphoneCard {
            screen: page.screen
        }
    }
    Component {
        id: trust
        TrustCard {
            screen: page.screen
        }
    }
    Component {
        id: processing
        ProcessingCard {
            screen: page.screen
        }
    }
}
