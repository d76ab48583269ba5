import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.Widgets

// The chrome of the registration and password reset pages: a diagonal gradient from the primary
// to the secondary colour, a white back arrow over it, a white headline and tagline, and a card
// (90 % of the width, at most 400) with the error box above the page's form.
Item {
    id: root
    property string headline
    property string tagline
    property string errorText
    property bool hasError: false
    default property alias form: formColumn.data
    signal back

    GradientSurface {
        anchors.fill: parent
        startColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.8)
        endColor: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.8)
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.topMargin: 56
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(root.width * 0.9, 400)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (flick.height - implicitHeight) / 2)
            spacing: 0
            Text {
                objectName: "accountHeadline"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: column.width
                text: root.headline
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 32
                font.bold: true
                font.letterSpacing: 1.5
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                Layout.maximumWidth: column.width
                text: root.tagline
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.9)
                font.pixelSize: 16
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Rectangle {
                objectName: "accountCard"
                Layout.topMargin: 32
                Layout.fillWidth: true
                Layout.preferredHeight: cardColumn.implicitHeight + 64
                radius: 20
                color: Theme.surface
                border.color: Qt.rgba(0, 0, 0, 0.08)
                ColumnLayout {
                    id: cardColumn
                    anchors.fill: parent
                    anchors.margins: 32
                    spacing: 0
                    Rectangle {
                        objectName: "errorBox"
                        visible: root.hasError
                        Layout.fillWidth: true
                        Layout.bottomMargin: 16
                        Layout.preferredHeight: errorText.implicitHeight + 24
                        radius: 8
                        color: Qt.rgba(1, 0, 0, 0.1)
                        border.color: Qt.rgba(1, 0, 0, 0.3)
                        Text {
                            id: errorText
                            objectName: "errorText"
                            anchors.fill: parent
                            anchors.margins: 12
                            text: root.errorText
                            textFormat: Text.PlainText
                            color: Theme.fixed.red700
                            font.pixelSize: 14
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    ColumnLayout {
                        id: formColumn
                        Layout.fillWidth: true
                        spacing: 0
                    }
                }
            }
        }
    }

    // The app bar: transparent, over the body, with only the back arrow.
    IconButton {
        objectName: "backButton"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 8
        iconCode: 0xe092
        iconMirrored: root.LayoutMirroring.enabled
        iconColor: "white"
        label: KitText.back
        onClicked: root.back()
    }
}
