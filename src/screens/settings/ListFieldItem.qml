pragma ComponentBehavior: Bound
import QtQuick
import Orvane.Widgets
import Orvane.Screens.Settings

// A row that opens the list editor of one field as a 360-wide sub-page without blur; the row
// itself shows nothing of the list.
SettingsRow {
    id: root
    // The row's own binding checks the path when the page is built, before the editor opens.
    property alias field: fieldState.field
    property string dialogTitle: root.title
    property bool mapMode: false
    property bool isScaffold: false
    SettingField { id: fieldState }
    delegate: OpenDelegate {
        widget: editor
        title: root.title
        extendPageWidth: 360
        isBlur: false
        isScaffold: root.isScaffold
    }
    Component {
        id: editor
        FieldListPage {
            objectName: "fieldListPage"
            field: root.field
            dialogTitle: root.dialogTitle
            mapMode: root.mapMode
        }
    }
}
