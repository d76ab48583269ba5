import QtQuick
import QtQuick.Layouts
import Orvane.Widgets

// One log line: its text and time, both selectable, and its level as a chip that becomes a
// keyword of the page.
Item {
    id: row
    objectName: "logItem"
    required property string payload
    required property string time
    required property string level
    signal levelClicked(string level)

    implicitHeight: content.implicitHeight + 8
    Accessible.role: Accessible.ListItem
    Accessible.name: row.payload

    ColumnLayout {
        id: content
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        anchors { leftMargin: 16; rightMargin: 16 }
        spacing: 0
        TextEdit {
            objectName: "logPayload"
            Layout.fillWidth: true
            text: row.payload
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Theme.bodyLarge
            color: Theme.onSurface
            selectionColor: Theme.toSoft(Theme.primary)
            selectedTextColor: Theme.onSurface
        }
        TextEdit {
            objectName: "logTime"
            Layout.fillWidth: true
            text: row.time
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            font: Theme.bodySmall
            color: Theme.primary
            selectionColor: Theme.toSoft(Theme.primary)
            selectedTextColor: Theme.onSurface
        }
        CommonChip {
            objectName: "levelChip"
            Layout.topMargin: 8
            Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
            label: row.level
            onTriggered: row.levelClicked(row.level)
        }
    }
}
