import QtQuick
import Orvane.Widgets
import Orvane.Screens.Settings

// The list editor over one list or map field; it shows every change of the field at once and
// writes the whole new list after each add, edit or delete.
Item {
    id: root
    property alias field: setting.field
    required property string dialogTitle
    property bool mapMode: false
    SettingField { id: setting }
    ListPage {
        anchors.fill: parent
        title: root.dialogTitle
        mapMode: root.mapMode
        items: Array.from(setting.value ?? [])
        subtitleBuilder: root.mapMode ? function(entry) { return String(entry.value) } : null
        onChange: (items) => setting.set(items)
    }
}
