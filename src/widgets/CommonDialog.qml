import QtQuick
import QtQuick.Layouts
import Orvane.Widgets

// A Material 3 alert dialog surface: title, content, actions at the end. `closeWith` hands the
// value to whoever showed it. A dialog that is not dismissible ignores the barrier and Escape.
Rectangle {
    id: root
    property string title
    default property alias content: contentHolder.data
    property alias actions: actionRow.data
    property real contentWidth: 300
    property bool dismissible: true
    property bool showTitle: root.title.length > 0
    property real verticalPadding: 24
    signal closed(var value)

    function closeWith(value: var): void { root.closed(value) }

    implicitWidth: Math.max(280, root.contentWidth + 48)
    implicitHeight: column.implicitHeight + 2 * root.verticalPadding
    radius: 28
    color: Theme.surfaceContainerHigh
    Accessible.role: Accessible.Dialog
    Accessible.name: root.title

    // Taps on the dialog stay on the dialog.
    MouseArea { anchors.fill: parent }

    ColumnLayout {
        id: column
        anchors { fill: parent; leftMargin: 24; rightMargin: 24; topMargin: root.verticalPadding; bottomMargin: root.verticalPadding }
        spacing: 16
        Text {
            Layout.fillWidth: true
            visible: root.showTitle
            text: root.title
            textFormat: Text.PlainText
            font: Theme.headlineSmall
            color: Theme.onSurface
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: root.title
        }
        Item {
            id: contentHolder
            Layout.preferredWidth: root.contentWidth
            Layout.fillWidth: true
            implicitHeight: childrenRect.height
        }
        RowLayout {
            id: actionRow
            Layout.alignment: Qt.AlignRight
            visible: actionRow.children.length > 0
            spacing: 4
        }
    }
}
