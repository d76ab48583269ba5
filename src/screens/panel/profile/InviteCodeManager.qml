pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The invitation box: closed it shows its title; opened it shows the spinner, the failure with
// Retry, or the codes with their copy buttons and, below ten codes, the create button.
Rectangle {
    id: root
    objectName: "inviteCodeManager"
    required property ProfileViewModel page
    readonly property InviteCodeManagerModel model: box

    implicitHeight: tile.implicitHeight
    radius: 12
    color: Qt.rgba(Theme.surfaceVariant.r, Theme.surfaceVariant.g, Theme.surfaceVariant.b, 0.5)

    InviteCodeManagerModel {
        id: box
        page: root.page
    }
    Component.onDestruction: box.dispose()

    ExpansionTile {
        id: tile
        width: root.width
        radius: root.radius
        leadingIcon: 0xF278
        title: L10n.inviteCodeManagement
        expanded: box.isExpanded
        onToggled: (open) => box.isExpanded = open

        Item {
            width: tile.width
            height: area.implicitHeight

            ColumnLayout {
                id: area
                width: parent.width
                spacing: 0

                BusyIndicator {
                    objectName: "inviteLoading"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.margins: 16
                    visible: box.isLoading
                    running: visible
                }
                ErrorView {
                    objectName: "inviteError"
                    Layout.fillWidth: true
                    Layout.margins: 16
                    visible: !box.isLoading && box.hasError
                    message: box.errorMessage
                    onRetry: box.fetchInviteCodes()
                }
                ColumnLayout {
                    objectName: "inviteList"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 16
                    visible: !box.isLoading && !box.hasError && box.fetched
                    spacing: 8

                    Text {
                        objectName: "noInviteCode"
                        Layout.alignment: Qt.AlignHCenter
                        visible: box.codes.count === 0
                        text: L10n.noInviteCode
                        textFormat: Text.PlainText
                        font: Theme.bodyMedium
                        color: Theme.onSurfaceVariant
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Repeater {
                        model: box.codes
                        delegate: Rectangle {
                            id: codeRow
                            required property var modelData
                            objectName: "inviteCodeRow"
                            Layout.fillWidth: true
                            implicitHeight: codeLine.implicitHeight + 24
                            radius: 8
                            color: Theme.surface
                            border.width: 1
                            border.color: Qt.rgba(Theme.outline.r, Theme.outline.g, Theme.outline.b, 0.2)
                            RowLayout {
                                id: codeLine
                                x: 12
                                y: 12
                                width: codeRow.width - 24
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 4
                                    Text {
                                        objectName: "inviteCode"
                                        Layout.fillWidth: true
                                        text: codeRow.modelData.code
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.family: "monospace"
                                        font.pixelSize: Theme.bodyLarge.pixelSize
                                        color: Theme.onSurface
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: L10n.createdAt + ": " + codeRow.modelData.createdText
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font: Theme.bodySmall
                                        color: Theme.onSurfaceVariant
                                    }
                                }
                                IconButton {
                                    objectName: "copyInviteCode"
                                    iconCode: 0xEF7F
                                    label: L10n.copy + " " + codeRow.modelData.code
                                    onClicked: box.copyInviteCode(codeRow.modelData.code)
                                }
                            }
                        }
                    }
                    FilledButton {
                        objectName: "createInviteCode"
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        visible: box.canCreate
                        iconCode: 0xE047
                        text: L10n.createInviteCode
                        onClicked: box.createInviteCode()
                    }
                }
            }
        }
    }
}
