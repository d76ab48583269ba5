pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The account's traffic log: a card per entry with its day, the rate multiplier and the
// uploaded, downloaded and total traffic, in the order the panel sends them.
CommonScaffold {
    id: root
    objectName: "trafficDetailPage"
    title: L10n.trafficDetail
    canPop: true

    property TrafficDetailViewModel viewModel: null
    readonly property TrafficDetailViewModel vm: root.viewModel ? root.viewModel : ownViewModel
    readonly property var navigator: Navigation.navigator
    onBack: root.navigator.popPage()

    TrafficDetailViewModel { id: ownViewModel }
    Component.onCompleted: root.vm.start()
    Component.onDestruction: root.vm.dispose()

    Item {
        anchors.fill: parent

        BusyIndicator {
            objectName: "trafficLoading"
            anchors.centerIn: parent
            visible: root.vm.isLoading
            running: visible
        }
        Column {
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 16
            visible: !root.vm.isLoading && root.vm.hasError
            Text {
                objectName: "trafficError"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.vm.errorMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            FilledButton {
                objectName: "trafficRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                iconCode: 0xE514
                text: L10n.retry
                onClicked: root.vm.fetchTrafficLogs()
            }
        }
        Text {
            objectName: "trafficEmpty"
            anchors.centerIn: parent
            visible: !root.vm.isLoading && !root.vm.hasError && root.vm.logs.count === 0
            text: L10n.noTrafficRecord
            color: Theme.onSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        PullToRefresh {
            anchors.fill: parent
            visible: !root.vm.isLoading && !root.vm.hasError && root.vm.logs.count > 0
            refreshing: root.vm.isLoading
            onRefresh: root.vm.fetchTrafficLogs()

            ListView {
                id: list
                objectName: "trafficList"
                clip: true
                topMargin: 16
                bottomMargin: 16
                leftMargin: 16
                rightMargin: 16
                spacing: 12
                boundsBehavior: Flickable.DragAndOvershootBounds
                model: root.vm.logs
                ScrollBar.vertical: ScrollBar {}
                delegate: Rectangle {
                    id: entry
                    required property var modelData
                    objectName: "trafficCard"
                    width: list.width - 32
                    implicitHeight: column.implicitHeight + 32
                    radius: 12
                    color: Theme.surfaceContainerLow
                    Accessible.role: Accessible.Grouping
                    Accessible.name: entry.modelData.date

                    ColumnLayout {
                        id: column
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 12
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                objectName: "trafficDate"
                                Layout.fillWidth: true
                                text: entry.modelData.date
                                font: Theme.titleSmall
                                color: Theme.onSurface
                            }
                            Rectangle {
                                implicitWidth: rate.implicitWidth + 16
                                implicitHeight: rate.implicitHeight + 8
                                radius: 12
                                color: Theme.primaryContainer
                                Text {
                                    id: rate
                                    objectName: "trafficRate"
                                    anchors.centerIn: parent
                                    text: entry.modelData.rate
                                    textFormat: Text.PlainText
                                    font: Theme.bodySmall
                                    color: Theme.onPrimaryContainer
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Repeater {
                                model: [
                                    { icon: 0xE695, label: L10n.upload, value: entry.modelData.upload, tone: Theme.primary, name: "trafficUpload" },
                                    { icon: 0xE201, label: L10n.download, value: entry.modelData.download, tone: Theme.secondary, name: "trafficDownload" },
                                    { icon: 0xE1B5, label: L10n.total, value: entry.modelData.total, tone: Theme.tertiary, name: "trafficTotal" }
                                ]
                                delegate: ColumnLayout {
                                    id: cell
                                    required property var modelData
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    spacing: 4
                                    RowLayout {
                                        spacing: 4
                                        MaterialIcon { code: cell.modelData.icon; size: 16; color: cell.modelData.tone }
                                        Text { text: cell.modelData.label; font: Theme.bodySmall; color: Theme.onSurfaceVariant }
                                    }
                                    Text {
                                        objectName: cell.modelData.name
                                        Layout.fillWidth: true
                                        text: cell.modelData.value
                                        elide: Text.ElideRight
                                        font: Theme.titleMedium
                                        color: cell.modelData.tone
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: cell.modelData.label + ": " + text
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
