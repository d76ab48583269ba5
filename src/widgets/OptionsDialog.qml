pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// A choice among options as radio rows; a tap on a row or its radio closes with that option.
CommonDialog {
    id: root
    property list<var> options
    property var value
    property var textBuilder: function(option) { return String(option) }
    contentWidth: 250

    function _label(option: var): string {
        const build = root.textBuilder
        return String(build(option))
    }

    Column {
        width: parent.width
        Repeater {
            model: root.options.length
            delegate: AbstractButton {
                id: row
                required property int index
                readonly property string label: root._label(root.options[row.index])
                objectName: "optionEntry"
                width: root.contentWidth
                implicitHeight: 48
                Accessible.role: Accessible.RadioButton
                Accessible.name: row.label
                Accessible.checked: root.options[row.index] === root.value
                onClicked: root.closeWith(root.options[row.index])
                background: Rectangle { color: Theme.onSurface; opacity: row.hovered ? 0.06 : 0 }
                contentItem: Row {
                    leftPadding: 12
                    spacing: 8
                    // The row is the radio a screen reader reads; this one only draws it.
                    CommonRadio {
                        anchors.verticalCenter: parent.verticalCenter
                        selected: root.options[row.index] === root.value
                        Accessible.ignored: true
                        onClicked: root.closeWith(root.options[row.index])
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.label
                        textFormat: Text.PlainText
                        font: Theme.bodyLarge
                        color: Theme.onSurface
                    }
                }
            }
        }
    }
}
