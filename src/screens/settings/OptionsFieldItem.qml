import QtQuick
import Orvane.Widgets
import Orvane.Screens.Settings

// A settings row that picks one field's value among options; a dismissed dialog changes nothing.
SettingsRow {
    id: root
    property alias field: fieldState.field
    readonly property alias setting: fieldState
    property string dialogTitle: root.title
    property list<var> options
    property var textBuilder: function(option) { return String(option) }
    // The value the dialog marks; the stored one unless a row says otherwise.
    property var markedValue: fieldState.value
    SettingField { id: fieldState }
    delegate: OptionsDelegate {
        title: root.dialogTitle
        options: root.options
        value: root.markedValue
        textBuilder: root.textBuilder
        onChanged: (value, dismissed) => {
            if (!dismissed)
                fieldState.set(value)
        }
    }
}
