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
            // A plain item, not a button: this Qt's buttons take back the role they are given
            // here as their own (push button) once a screen reader is on, and a row is a radio.
            delegate: Item {
                id: row
                required property int index
                readonly property string label: root._label(root.options[row.index])
                objectName: "optionEntry"
                width: root.contentWidth
                implicitHeight: 48
                activeFocusOnTab: true
                Accessible.role: Accessible.RadioButton
                Accessible.name: row.label
                Accessible.checkable: true
                Accessible.checked: root.options[row.index] === root.value
                Accessible.focusable: true
                Accessible.onPressAction: row.choose()
                Keys.onSpacePressed: row.choose()
                Keys.onReturnPressed: row.choose()
                function choose(): void { root.closeWith(root.options[row.index]) }
                MouseArea {
                    id: pointer
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: row.choose()
                }
                Rectangle { anchors.fill: parent; color: Theme.onSurface; opacity: pointer.containsMouse || row.activeFocus ? 0.06 : 0 }
                Row {
                    anchors.fill: parent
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
