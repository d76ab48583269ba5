pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// A drop-down form field with an outlined border (corner radius 4) and its label on the border.
// The model is a list of texts, or of records with `textRole` and `valueRole`; entries are plain
// text. `activated(index)` reports a choice the user made.
ComboBox {
    id: root
    property string label
    // What lies under the field, behind the label where it cuts the border.
    property color labelBackground: Theme.surface

    implicitWidth: 280
    implicitHeight: 56
    leftPadding: 16
    rightPadding: 48
    font: Theme.bodyLarge
    Accessible.role: Accessible.ComboBox
    Accessible.name: root.label.length > 0 ? root.label : root.displayText
    Accessible.description: root.displayText

    background: Rectangle {
        radius: 4
        color: "transparent"
        border.width: root.activeFocus || root.popup.visible ? 2 : 1
        border.color: root.activeFocus || root.popup.visible ? Theme.primary : Theme.outline
    }
    // The label on the border.
    Rectangle {
        visible: root.label.length > 0
        x: 12
        y: -height / 2
        z: 1
        width: floating.implicitWidth + 8
        height: floating.implicitHeight
        color: root.labelBackground
        Text {
            id: floating
            x: 4
            text: root.label
            textFormat: Text.PlainText
            font: Theme.bodySmall
            color: root.activeFocus || root.popup.visible ? Theme.primary : Theme.onSurfaceVariant
        }
    }
    contentItem: Text {
        text: root.displayText
        textFormat: Text.PlainText
        font: root.font
        color: root.enabled ? Theme.onSurface : Theme.toSoft(Theme.onSurface)
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: MaterialIcon {
        x: root.width - width - 12
        y: (root.height - height) / 2
        code: 0xE246
        color: Theme.onSurfaceVariant
        rotation: root.popup.visible ? 180 : 0
    }
    delegate: ItemDelegate {
        id: entry
        required property int index
        objectName: "dropDownEntry"
        width: ListView.view ? ListView.view.width : root.width
        height: 48
        highlighted: root.highlightedIndex === entry.index
        Accessible.role: Accessible.ListItem
        Accessible.name: root.textAt(entry.index)
        background: Rectangle {
            color: entry.highlighted || entry.hovered ? Theme.toSoft(Theme.onSurface) : "transparent"
            opacity: 0.5
        }
        contentItem: Text {
            leftPadding: 4
            text: root.textAt(entry.index)
            textFormat: Text.PlainText
            font: Theme.bodyLarge
            color: root.currentIndex === entry.index ? Theme.primary : Theme.onSurface
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }
    popup: Popup {
        objectName: "dropDownPopup"
        // Above dialogs too: a field inside a dialog opens its list over it.
        z: 1500
        y: root.height + 4
        width: root.width
        implicitHeight: Math.min(root.entryList.contentHeight, 320) + 8
        padding: 4
        contentItem: root.entryList
        background: Rectangle {
            radius: 4
            color: Theme.surfaceContainer
            border.width: 1
            border.color: Theme.outlineVariant
        }
    }
    property ListView entryList: ListView {
        clip: true
        model: root.popup.visible ? root.delegateModel : null
        currentIndex: root.highlightedIndex
    }
}
