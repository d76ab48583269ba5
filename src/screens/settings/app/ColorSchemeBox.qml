import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// A tile previewing the scheme a colour would give in the current brightness (the system's
// scheme for no colour): primary above, secondary and tertiary below; a check when selected.
AbstractButton {
    id: root
    property var primaryColor: undefined
    property color systemSeed: Theme.fixed.lightBlue500
    property bool isSelected: false
    signal tapped()
    readonly property color seed: root.primaryColor === undefined || root.primaryColor === null
                                  ? root.systemSeed : Qt.color("#" + (Number(root.primaryColor) >>> 0).toString(16).padStart(8, "0"))
    // `dark` is there so that the preview follows the brightness too.
    readonly property list<color> preview: root._previewFor(root.seed, Theme.dark)
    function _previewFor(seed: color, dark: bool): list<color> { return Theme.previewColors(seed) }
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: root.isSelected
    // The colour's name in the current language.
    property string colorName
    Accessible.name: root.colorName
    onClicked: root.tapped()
    padding: 0
    background: Rectangle {
        radius: 12
        color: Theme.surfaceContainer
        border.width: root.isSelected ? 2 : 1
        border.color: root.isSelected ? Theme.primary : Theme.toSoft(Theme.onSurface)
    }
    contentItem: Item {
        // One circle in three parts: each part shows its piece of a whole circle through a
        // rectangular clip, which every renderer draws (a mask effect is not drawn without a GPU).
        Item {
            objectName: "schemeCircle"
            anchors.centerIn: parent
            width: 56
            height: 56
            Repeater {
                // The top half, then the bottom-left and bottom-right quarters.
                model: [Qt.rect(0, 0, 56, 28), Qt.rect(0, 28, 28, 28), Qt.rect(28, 28, 28, 28)]
                delegate: Item {
                    id: piece
                    required property rect modelData
                    required property int index
                    x: piece.modelData.x
                    y: piece.modelData.y
                    width: piece.modelData.width
                    height: piece.modelData.height
                    clip: true
                    Rectangle {
                        x: -piece.x
                        y: -piece.y
                        width: 56; height: 56; radius: 28
                        antialiasing: true
                        color: root.preview.length > piece.index ? root.preview[piece.index] : "transparent"
                    }
                }
            }
        }
        Rectangle {
            objectName: "selectedMark"
            visible: root.isSelected
            anchors.centerIn: parent
            width: 28
            height: 28
            radius: 14
            color: Theme.primaryContainer
            MaterialIcon { anchors.centerIn: parent; code: 0xE156; size: 18; color: Theme.onPrimaryContainer }
        }
    }
}
