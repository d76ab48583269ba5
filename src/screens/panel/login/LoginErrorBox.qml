import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The box above the form with the availability or sign-in failure and its glyph.
Item {
    id: root
    required property LoginViewModel vm
    objectName: "errorBox"
    implicitHeight: box.height + 24
    Rectangle {
        id: box
        width: parent.width
        height: errorRow.implicitHeight + 24
        radius: 12
        color: Qt.rgba(1, 0, 0, 0.1)
        border.color: Qt.rgba(1, 0, 0, 0.3)
        RowLayout {
            id: errorRow
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8
            MaterialIcon {
                Layout.alignment: Qt.AlignTop
                code: root.vm.errorIcon
                size: 20
                color: Theme.fixed.red700
            }
            Text {
                objectName: "errorText"
                Layout.fillWidth: true
                text: root.vm.errorMessage
                color: Theme.fixed.red700
                font.pixelSize: 14
                wrapMode: Text.Wrap
            }
        }
    }
}
