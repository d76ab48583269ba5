pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Settings

// The About page: the header card with the installed version and the description, and the
// three cards (update check, project, core).
Item {
    id: root
    objectName: "aboutFragment"
    readonly property bool dark: Theme.dark

    AboutModel { id: about }
    PageRunsBar { page: root; count: about.runningCount }
    Component.onDestruction: about.dispose()

    function alpha(c: color, a: real): color { return Qt.rgba(c.r, c.g, c.b, a) }

    Flickable {
        id: scroll
        anchors.fill: parent
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true

        ColumnLayout {
            id: column
            width: scroll.width
            spacing: 0

            // Header card.
            Item {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 24
                Layout.bottomMargin: 20
                // 220 high, taller only when the description needs it (narrow side sheets).
                Layout.preferredHeight: Math.max(220, headerContent.implicitHeight + 48)
                RectangularGlow {
                    anchors.fill: card
                    anchors.topMargin: 8 + 5
                    anchors.bottomMargin: -8 + 5
                    anchors.leftMargin: 5
                    anchors.rightMargin: 5
                    glowRadius: 7
                    spread: 0
                    cornerRadius: 24 + glowRadius
                    color: root.alpha(Theme.primary, 0.3)
                }
                Item {
                    id: card
                    objectName: "aboutHeader"
                    anchors.fill: parent
                    GradientSurface {
                        anchors.fill: parent
                        radius: 24
                        startColor: Theme.primaryContainer
                        endColor: Theme.primary
                    }
                    // The faint circles and the grid, cut to the card's rounded corners as they
                    // are painted.
                    GridPainter {
                        anchors.fill: parent
                        radius: 24
                        color: root.alpha(Theme.onPrimary, 0.1)
                    }
                    ColumnLayout {
                        id: headerContent
                        anchors.verticalCenter: parent.verticalCenter
                        x: 24
                        width: parent.width - 48
                        spacing: 30
                        Rectangle {
                            objectName: "versionBadge"
                            Layout.alignment: Qt.AlignHCenter
                            implicitWidth: badgeRow.implicitWidth + 40
                            implicitHeight: badgeRow.implicitHeight + 20
                            radius: 30
                            color: root.alpha(Theme.surface, 0.85)
                            RowLayout {
                                id: badgeRow
                                anchors.centerIn: parent
                                spacing: 10
                                MaterialIcon { code: 0xF026E; size: 24; color: Theme.primary }
                                Text {
                                    objectName: "versionText"
                                    text: "v" + about.version
                                    textFormat: Text.PlainText
                                    font.family: Theme.titleMedium.family
                                    font.pixelSize: 18
                                    font.weight: 600
                                    color: Theme.primary
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: descText.implicitHeight + 30
                            radius: 16
                            color: root.alpha(Theme.onPrimary, 0.15)
                            border.width: 1
                            border.color: root.alpha(Theme.onPrimary, 0.2)
                            Text {
                                id: descText
                                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter
                                          leftMargin: 20; rightMargin: 20 }
                                text: L10n.desc
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                font.family: Theme.bodyLarge.family
                                font.pixelSize: Theme.bodyLarge.pixelSize
                                font.weight: 500
                                lineHeight: 1.5
                                color: Theme.onPrimary
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                    }
                }
            }

            // Section heading.
            RowLayout {
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.bottomMargin: 16
                spacing: 12
                Rectangle {
                    implicitWidth: 18 + 16
                    implicitHeight: 18 + 16
                    radius: 10
                    color: root.alpha(Theme.primaryContainer, 0.3)
                    MaterialIcon { anchors.centerIn: parent; code: 0xF56D; size: 18; color: Theme.primary }
                }
                Text {
                    text: L10n.more
                    textFormat: Text.PlainText
                    font.family: Theme.titleMedium.family
                    font.pixelSize: Theme.titleMedium.pixelSize
                    font.weight: 600
                    color: Theme.onSurface
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }

            // The cards: three columns, each 0.85 as wide as tall.
            GridLayout {
                id: cards
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                columns: 3
                rowSpacing: 12
                columnSpacing: 12
                readonly property real cellWidth: (column.width - 32 - 24) / 3
                AboutFeatureCard {
                    objectName: "checkUpdateCard"
                    cellWidth: cards.cellWidth
                    iconCode: 0xF020C
                    tint: Theme.primary
                    title: L10n.checkUpdate
                    onTriggered: about.checkUpdate()
                }
                AboutFeatureCard {
                    objectName: "projectCard"
                    cellWidth: cards.cellWidth
                    iconCode: 0xF653
                    tint: Theme.secondary
                    title: L10n.project
                    enabled: about.hasProjectUrl
                    onTriggered: about.openProject()
                }
                AboutFeatureCard {
                    objectName: "coreCard"
                    cellWidth: cards.cellWidth
                    iconCode: 0xF0165
                    tint: Theme.tertiary
                    title: L10n.core
                    enabled: about.hasProjectUrl
                    onTriggered: about.openProject()
                }
            }
            Item { Layout.preferredHeight: 30 }
        }
    }
}
