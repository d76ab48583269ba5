pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvane.Widgets

// One connection or request: its address as the title, the process and its age, and a chip per
// proxy of its chain; a tapped chip becomes a keyword of the page.
Item {
    id: row
    objectName: "connectionItem"
    required property string title
    required property string source
    required property var chains
    property Component trailing: null
    signal keywordClicked(string keyword)

    implicitHeight: content.implicitHeight + 8
    Accessible.role: Accessible.ListItem
    Accessible.name: row.title

    RowLayout {
        id: content
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        anchors { leftMargin: 16; rightMargin: 16 }
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Text {
                objectName: "connectionTitle"
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodyLarge
                color: Theme.onSurface
            }
            Text {
                objectName: "connectionSource"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: row.source
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }
            Flow {
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 6
                visible: row.chains.length > 0
                Repeater {
                    model: row.chains
                    delegate: CommonChip {
                        id: chip
                        required property string modelData
                        objectName: "chainChip"
                        label: chip.modelData
                        onTriggered: row.keywordClicked(chip.modelData)
                    }
                }
            }
        }
        KitLoader {
            Layout.alignment: Qt.AlignTop
            sourceComponent: row.trailing
            visible: item !== null
        }
    }
}
