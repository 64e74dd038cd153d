import QtQuick
import Kellora
import QtQuick.Controls

// A text of the screens; a screen reader reads it as it is shown.
Label {
    wrapMode: Text.Wrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
