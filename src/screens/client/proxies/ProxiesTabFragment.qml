import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.Widgets
import Orvane.L10n
import Orvane.Screens.Client

// The proxy groups of the current mode as tabs, each a grid of proxy cards. Every tab change
// makes that group the profile's current group; when the tabs do not fit, a "more" button
// opens a picker of all groups.
Item {
    id: root
    objectName: "proxiesTabFragment"
    property string initialGroupName: ""

    ProxiesTabModel {
        id: tabs
        initialGroupName: root.initialGroupName
    }

    NullStatus {
        anchors.centerIn: parent
        visible: tabs.groupNames.length === 0
        label: L10n.nullProxies
    }

    ColumnLayout {
        anchors.fill: parent
        visible: tabs.hasController
        spacing: 0

        Item {
            Layout.fillWidth: true
            implicitHeight: tabBar.implicitHeight
            readonly property bool hasMore: tabBar.contentWidth > tabBar.width + 1

            TabBar {
                id: tabBar
                objectName: "groupTabBar"
                anchors { left: parent.left; right: parent.right; leftMargin: 16; rightMargin: parent.hasMore ? 32 : 16 }
                currentIndex: tabs.currentIndex
                background: Item {}
                Repeater {
                    model: tabs.groupNames
                    TabButton {
                        id: tab
                        required property string modelData
                        required property int index
                        text: modelData
                        width: implicitWidth
                        implicitHeight: 48
                        leftPadding: 16
                        rightPadding: 16
                        Accessible.name: modelData
                        onClicked: tabs.selectTab(index)
                        // No hover or press tint: the label's colour and the line under the
                        // current tab say which one is chosen.
                        background: Item {
                            Rectangle {
                                visible: tab.checked
                                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                                anchors.leftMargin: 8
                                anchors.rightMargin: 8
                                height: 3
                                radius: 1.5
                                color: Theme.primary
                            }
                        }
                        contentItem: Item {
                            implicitWidth: tabLabel.implicitWidth
                            implicitHeight: tabLabel.implicitHeight
                            EmojiText {
                                id: tabLabel
                                anchors.centerIn: parent
                                text: tab.modelData
                                font: Theme.titleSmall
                                color: tab.checked ? Theme.primary : Theme.onSurfaceVariant
                                maximumLines: 1
                                wrapMode: Text.NoWrap
                            }
                        }
                    }
                }
            }

            Rectangle {
                objectName: "moreGroupsFade"
                visible: parent.hasMore
                anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                width: 64
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: Qt.alpha(Theme.surface, 0.1) }
                    GradientStop { position: 0.1; color: Theme.surface }
                }
                IconButton {
                    objectName: "moreGroupsButton"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    iconCode: KitEnvironment.mobile ? 0xE246 : 0xE15F
                    iconMirrored: !KitEnvironment.mobile && root.LayoutMirroring.enabled
                    label: L10n.proxyGroup
                    onClicked: Navigation.showSheetWith(pickerComponent, L10n.proxyGroup, 380, false)
                }
            }
        }

        SwipeView {
            id: pages
            objectName: "groupPages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            currentIndex: tabs.currentIndex
            onCurrentIndexChanged: if (pages.currentIndex !== tabs.currentIndex) tabs.selectTab(pages.currentIndex)
            Repeater {
                model: tabs.groupNames
                KeepScope {
                    id: scope
                    required property string modelData
                    required property int index
                    keep: true
                    current: scope.index === pages.currentIndex
                    content: Component {
                        ProxyGroupView { groupName: scope.modelData }
                    }
                }
            }
        }
    }

    Component {
        id: pickerComponent
        Flow {
            objectName: "groupPicker"
            padding: 16
            spacing: 8
            Repeater {
                model: tabs.groupNames
                SettingTextCard {
                    required property string modelData
                    label: modelData
                    selected: modelData === tabs.currentGroupName
                    onClicked: {
                        if (tabs.pickGroup(modelData) && Navigation.navigator)
                            Navigation.navigator.closeTopSheet()
                    }
                }
            }
        }
    }
}
