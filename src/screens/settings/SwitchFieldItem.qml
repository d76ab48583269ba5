import QtQuick
import Orvane.Widgets
import Orvane.Screens.Settings

// A settings switch over one field: it writes at once, without a check.
SettingsRow {
    id: root
    property alias field: fieldState.field
    SettingField { id: fieldState }
    delegate: SwitchDelegate {
        value: fieldState.value === true
        onChanged: (value) => fieldState.set(value)
    }
}
