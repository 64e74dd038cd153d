import QtQuick
import Kellora
import QtQuick.Controls

// A card centred in the page, at most maximumWidth wide; the page scrolls when it is too small.
Flickable {
    id: flick
    default property alias content: card.content
    property int maximumWidth: 650
    property alias spacing: card.spacing

    clip: true
    contentWidth: width
    contentHeight: Math.max(height, card.height + 32)
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    Card {
        id: card
        width: Math.min(flick.maximumWidth, flick.width - 32)
        x: (flick.width - width) / 2
        y: Math.max(16, (flick.height - height) / 2)
        padding: 28
        spacing: 16
    }
}
