import QtQuick
import Kellora

// The title line of Kellora's dialogs.
AppText {
    topPadding: 24
    leftPadding: 24
    rightPadding: 24
    font.pixelSize: 22
    font.bold: true
    Accessible.role: Accessible.Heading
}
