import QtQuick
import Orvane.Widgets
import Orvane.Screens.Settings

// A settings row that edits one field as text: the input dialog, then the field's check and
// write; a failure is shown in a message dialog titled like the input dialog. A dismissed
// dialog changes nothing.
SettingsRow {
    id: root
    property alias field: fieldState.field
    readonly property alias setting: fieldState
    property string dialogTitle: root.title
    property string suffixText
    property var resetValue: undefined
    subtitle: fieldState.text
    SettingField { id: fieldState }
    delegate: InputDelegate {
        title: root.dialogTitle
        value: fieldState.text
        suffixText: root.suffixText
        resetValue: root.resetValue
        onChanged: (value, dismissed) => {
            if (dismissed)
                return
            const failure = fieldState.submit(String(value))
            if (failure.length > 0)
                PageDialogs.showMessage(root.dialogTitle, failure, "")
        }
    }
}
