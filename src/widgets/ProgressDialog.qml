import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.Widgets

// A waiting dialog: a spinner, 20 apart, and the message filling the rest of the row. Neither
// the barrier nor Escape closes it; the code that opened it closes it through its handle and
// may change the message meanwhile (Dialogs.updateProgress).
CommonDialog {
    id: root
    property string message
    dismissible: false
    showTitle: false

    RowLayout {
        width: root.contentWidth
        spacing: 20
        BusyIndicator {
            objectName: "progressSpinner"
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            running: true
            Accessible.name: root.message
        }
        Text {
            objectName: "progressMessage"
            Layout.fillWidth: true
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyLarge
            color: Theme.onSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: root.message
        }
    }
}
