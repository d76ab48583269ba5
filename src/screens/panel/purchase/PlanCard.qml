pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// One plan of the catalogue: the coloured header with name, price and period, the traffic and
// device cells, the content (feature list or markup) and the buy button with its spinner.
Rectangle {
    id: root
    required property var plan
    property bool loading: false
    readonly property color cardColor: root.plan.color
    readonly property bool mobile: KitEnvironment.mobile
    readonly property int contentSize: root.mobile ? 13 : 14
    signal buy()

    objectName: "planCard"
    implicitHeight: column.implicitHeight
    radius: 16
    color: Theme.dark ? Theme.fixed.grey900 : Theme.fixed.grey50
    Accessible.role: Accessible.Grouping
    Accessible.name: root.plan.name

    function tint(c: color, a: real): color { return Qt.rgba(c.r, c.g, c.b, a) }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        // Header band, rounded at the top with the card: a rounded band whose lower corners
        // are filled square by a strip of the same colour (no clipping mask, which the software
        // renderer does not draw).
        Rectangle {
            objectName: "planHeader"
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 32
            radius: root.radius
            color: root.cardColor
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: Math.min(parent.height, root.radius)
                color: root.cardColor
            }
            RowLayout {
                id: header
                x: 20
                y: 16
                width: parent.width - 40
                spacing: 4
                Text {
                    objectName: "planName"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBaseline
                    text: root.plan.name
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    color: "white"
                    font.pixelSize: Theme.titleMedium.pixelSize
                    font.weight: Font.Bold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "planPrice"
                    visible: root.plan.priceText.length > 0
                    Layout.alignment: Qt.AlignBaseline
                    text: root.plan.priceText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: Theme.titleLarge.pixelSize
                    font.weight: Font.Bold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "planPeriod"
                    visible: root.plan.priceText.length > 0
                    Layout.alignment: Qt.AlignBaseline
                    text: root.plan.periodText
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.8)
                    font.pixelSize: Theme.bodySmall.pixelSize
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        // Body.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Repeater {
                    model: [
                        { icon: 0xE1B5, label: L10n.trafficLimit, value: root.plan.trafficText, name: "planTraffic" },
                        { icon: 0xE1CB, label: L10n.deviceLimit, value: root.plan.deviceText, name: "planDevices" }
                    ]
                    delegate: RowLayout {
                        id: cell
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 10
                        Rectangle {
                            implicitWidth: 36
                            implicitHeight: 36
                            radius: 8
                            color: root.tint(Theme.primary, 0.1)
                            MaterialIcon {
                                anchors.centerIn: parent
                                code: cell.modelData.icon
                                size: 20
                                color: Theme.primary
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            // Label and value start at the same edge whatever their own
                            // script (a Persian label over a figure), and wrap rather than cut.
                            Text {
                                Layout.fillWidth: true
                                text: cell.modelData.label
                                horizontalAlignment: Text.AlignLeft
                                wrapMode: Text.Wrap
                                font: Theme.bodySmall
                                color: root.tint(Theme.onSurface, 0.7)
                            }
                            Text {
                                objectName: cell.modelData.name
                                Layout.fillWidth: true
                                text: cell.modelData.value
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignLeft
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.titleMedium.pixelSize
                                font.weight: Font.Bold
                                color: Theme.onSurface
                                Accessible.role: Accessible.StaticText
                                Accessible.name: cell.modelData.label + ": " + text
                            }
                        }
                    }
                }
            }

            Item { implicitHeight: 10 }

            // The content box, or a spacer without content.
            Rectangle {
                objectName: "planContent"
                visible: root.plan.contentKind !== "none"
                Layout.fillWidth: true
                Layout.bottomMargin: 16
                implicitHeight: contentColumn.implicitHeight + 24
                radius: 12
                border.width: 1
                border.color: root.tint(Theme.outline, 0.1)
                color: Theme.dark ? Theme.fixed.nearBlack : root.tint(Theme.surfaceVariant, 0.5)
                ColumnLayout {
                    id: contentColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 6
                    Text {
                        text: L10n.planContent
                        font.pixelSize: 13
                        font.weight: Font.Bold
                        color: Theme.onSurfaceVariant
                    }
                    Flickable {
                        Layout.fillWidth: true
                        implicitHeight: Math.min(contentHolder.implicitHeight, 160)
                        contentHeight: contentHolder.implicitHeight
                        boundsBehavior: Flickable.DragAndOvershootBounds
                        clip: true
                        Column {
                            id: contentHolder
                            width: parent.width
                            Repeater {
                                model: root.plan.contentKind === "features" ? root.plan.features : []
                                delegate: Row {
                                    id: feature
                                    required property var modelData
                                    width: contentHolder.width
                                    spacing: 6
                                    bottomPadding: 2
                                    MaterialIcon {
                                        objectName: "planFeatureIcon"
                                        y: 1
                                        code: feature.modelData.supported ? 0xE159 : 0xEF28
                                        size: 14
                                        color: feature.modelData.supported ? Theme.primary : Theme.error
                                    }
                                    // Beside its icon in either direction.
                                    Text {
                                        objectName: "planFeature"
                                        width: feature.width - 20
                                        horizontalAlignment: Text.AlignLeft
                                        text: feature.modelData.feature
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 3
                                        elide: Text.ElideRight
                                        lineHeight: 1.2
                                        font.pixelSize: root.contentSize
                                        color: Theme.onSurfaceVariant
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                    }
                                }
                            }
                            RichTextView {
                                objectName: "planHtml"
                                visible: root.plan.contentKind === "html"
                                width: contentHolder.width
                                format: "html"
                                markup: root.plan.contentKind === "html" ? root.plan.html : ""
                                styleSheet: "p { margin-bottom: 2px; } ul { margin-left: 6px; margin-top: 2px; margin-bottom: 2px; }"
                                            + " li { margin-bottom: 1px; } strong { font-weight: bold; color: " + Theme.primary + "; }"
                                            + " a { color: " + Theme.primary + "; text-decoration: underline; }"
                                font.pixelSize: root.contentSize
                                lineHeight: 1.2
                                color: Theme.onSurfaceVariant
                            }
                        }
                    }
                }
            }
            Item {
                visible: root.plan.contentKind === "none"
                implicitHeight: 76
            }

            Button {
                id: buyButton
                objectName: "planBuyButton"
                Layout.fillWidth: true
                implicitHeight: 44
                enabled: !root.loading
                text: L10n.buy
                Accessible.name: L10n.buy + " " + root.plan.name
                onClicked: root.buy()
                background: Rectangle {
                    radius: 10
                    color: root.cardColor
                    opacity: buyButton.pressed ? 0.85 : 1
                }
                contentItem: Item {
                    Text {
                        anchors.centerIn: parent
                        visible: !root.loading
                        text: L10n.buy
                        color: "white"
                        font.pixelSize: 16
                        font.weight: Font.Bold
                    }
                    LoginSpinner {
                        objectName: "planBuySpinner"
                        anchors.centerIn: parent
                        visible: root.loading
                        width: 20
                        height: 20
                        strokeWidth: 2
                        color: "white"
                    }
                }
            }
        }
    }
}
