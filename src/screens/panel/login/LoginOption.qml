import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// One sign-in option: a checkbox in the primary colour and its text. While the other option is
// ticked it is locked: the box is disabled and the text is grey and not tappable.
Row {
    id: root
    property string text
    property bool checked: false
    property bool usable: true
    signal toggled(bool value)
    spacing: 4

    CheckBox {
        id: box
        objectName: root.objectName + "Check"
        anchors.verticalCenter: parent.verticalCenter
        checked: root.checked
        enabled: root.usable
        Accessible.name: root.text
        onToggled: root.toggled(box.checked)
        palette.highlight: Theme.primary
    }
    Text {
        objectName: root.objectName + "Text"
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        font.pixelSize: 14
        color: root.usable ? Theme.fixed.grey700 : Theme.fixed.grey400
        MouseArea {
            anchors.fill: parent
            enabled: root.usable
            onClicked: root.toggled(!root.checked)
        }
    }
}
