pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Settings

// Backup and recovery: the WebDAV account with its connectivity and the two transfers, then the
// two transfers through a local file.
Item {
    id: root
    objectName: "backupAndRecovery"

    BackupModel { id: backup }
    PageRunsBar { page: root; count: backup.runningCount }
    Component.onDestruction: backup.dispose()

    function whenDone(pending: PendingResult, fn: var): void {
        if (pending.done)
            fn()
        else
            pending.finished.connect(fn)
    }
    function showAddWebDAV(editing: bool): void {
        PageDialogs.showCommonDialog(webDavForm, { model: backup, editing: editing, account: editing ? backup.accountForm() : ({}) })
    }
    function askRecovery(fn: var): void {
        const pending = PageDialogs.showCommonDialog(recoveryOptions, {})
        root.whenDone(pending, function() {
            if (!pending.dismissed)
                fn(Number(pending.value))
        })
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 16
        clip: true
        Column {
            id: column
            width: parent.width
            ListHeader { title: L10n.remote; width: column.width }
            ListItem {
                objectName: "noAccountRow"
                visible: !backup.hasAccount
                width: column.width
                title: L10n.noInfo
                subtitle: L10n.pleaseBindWebDAV
                leading: Component { MaterialIcon { code: 0xE042 } }
                trailing: Component {
                    SettingsTonalButton {
                        objectName: "bindWebDAV"
                        text: L10n.bind
                        onClicked: root.showAddWebDAV(false)
                    }
                }
            }
            Column {
                visible: backup.hasAccount
                width: column.width
                ListItem {
                    objectName: "accountRow"
                    width: column.width
                    title: backup.user
                    leading: Component { MaterialIcon { code: 0xE042 } }
                    trailing: Component {
                        SettingsTonalButton {
                            objectName: "editWebDAV"
                            text: L10n.edit
                            onClicked: root.showAddWebDAV(true)
                        }
                    }
                    subtitle: " "
                    RowLayout {
                        anchors { left: parent.left; leftMargin: 16 + 24 + 16; bottom: parent.bottom; bottomMargin: 12 }
                        spacing: 4
                        Text {
                            text: L10n.connectivity
                            textFormat: Text.PlainText
                            font: Theme.bodyMedium
                            color: Theme.onSurfaceVariant
                        }
                        // A spinner while the probe runs, then a green or red dot, cross-fading.
                        Item {
                            Layout.preferredWidth: 12
                            Layout.preferredHeight: 12
                            BusyIndicator {
                                objectName: "connectivityProbing"
                                anchors.fill: parent
                                padding: 0
                                // Only while it shows: a hidden spinner would keep the window drawing.
                                running: backup.hasAccount && backup.connectivity === 0
                                opacity: backup.connectivity === 0 ? 1 : 0
                                visible: opacity > 0
                                Behavior on opacity { NumberAnimation { duration: 150 } }
                            }
                            Rectangle {
                                objectName: "connectivityDot"
                                anchors.fill: parent
                                radius: 6
                                color: backup.connectivity === 1 ? Theme.fixed.green500 : Theme.fixed.red500
                                opacity: backup.connectivity === 0 ? 0 : 1
                                visible: opacity > 0
                                Behavior on opacity { NumberAnimation { duration: 150 } }
                                Accessible.role: Accessible.Indicator
                                Accessible.name: L10n.connectivity
                            }
                        }
                    }
                }
                Item { width: 1; height: 4 }
                ListItem {
                    objectName: "fileRow"
                    width: column.width
                    title: L10n.file
                    subtitle: backup.fileName
                    delegate: InputDelegate {
                        title: L10n.file
                        value: backup.fileName
                        resetValue: "backup.zip"
                        onChanged: (value, dismissed) => { if (!dismissed) backup.setFileName(String(value)) }
                    }
                }
                ListItem {
                    objectName: "remoteBackupRow"
                    width: column.width
                    title: L10n.backup
                    subtitle: L10n.remoteBackupDesc
                    tapHandled: true
                    onTapped: backup.backupOnWebDAV()
                }
                ListItem {
                    objectName: "remoteRecoveryRow"
                    width: column.width
                    title: L10n.recovery
                    subtitle: L10n.remoteRecoveryDesc
                    tapHandled: true
                    onTapped: root.askRecovery(function(option) { backup.recoveryOnWebDAV(option) })
                }
            }
            ListHeader { title: L10n.local; width: column.width }
            ListItem {
                objectName: "localBackupRow"
                width: column.width
                title: L10n.backup
                subtitle: L10n.localBackupDesc
                tapHandled: true
                onTapped: backup.backupOnLocal()
            }
            ListItem {
                objectName: "localRecoveryRow"
                width: column.width
                title: L10n.recovery
                subtitle: L10n.localRecoveryDesc
                tapHandled: true
                onTapped: root.askRecovery(function(option) { backup.recoveryOnLocal(option) })
            }
        }
    }

    Component {
        id: webDavForm
        WebDAVFormDialog {}
    }
    Component {
        id: recoveryOptions
        RecoveryOptionsDialog {}
    }
}
