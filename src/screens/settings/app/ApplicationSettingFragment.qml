pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Settings

// The application settings: eight switches; turning log capture on asks for the access code.
Item {
    id: root
    objectName: "applicationSettingFragment"

    ApplicationSettingModel { id: settings }
    Component.onDestruction: settings.dispose()

    function askForLogs(): void {
        if (!settings.needsAccessCode) {
            settings.turnOnLogs()
            return
        }
        const pending = Dialogs.showCommonDialog(passwordDialog, { model: settings })
        const apply = function() {
            if (!pending.dismissed && pending.value === true)
                settings.turnOnLogs()
        }
        if (pending.done)
            apply()
        else
            pending.finished.connect(apply)
    }

    // One list, a hairline between each two rows.
    SettingsListView {
        anchors.fill: parent
        bottomPadding: 0
        ListItem {
            objectName: "minimizeItem"
            title: L10n.minimizeOnExit
            subtitle: L10n.minimizeOnExitDesc
            delegate: SwitchDelegate { value: settings.minimizeOnExit; onChanged: (v) => { settings.minimizeOnExit = v } }
        }
        ListItem {
            objectName: "autoLaunchItem"
            title: L10n.autoLaunch
            subtitle: L10n.autoLaunchDesc
            delegate: SwitchDelegate { value: settings.autoLaunch; onChanged: (v) => { settings.autoLaunch = v } }
        }
        ListItem {
            objectName: "silentLaunchItem"
            title: L10n.silentLaunch
            subtitle: L10n.silentLaunchDesc
            delegate: SwitchDelegate { value: settings.silentLaunch; onChanged: (v) => { settings.silentLaunch = v } }
        }
        ListItem {
            objectName: "autoRunItem"
            title: L10n.autoRun
            subtitle: L10n.autoRunDesc
            delegate: SwitchDelegate { value: settings.autoRun; onChanged: (v) => { settings.autoRun = v } }
        }
        ListItem {
            objectName: "openLogsItem"
            title: L10n.logcat
            subtitle: L10n.logcatDesc
            delegate: SwitchDelegate {
                value: settings.openLogs
                onChanged: (v) => {
                    if (v)
                        root.askForLogs()
                    else
                        settings.turnOffLogs()
                }
            }
        }
        ListItem {
            objectName: "closeConnectionsItem"
            title: L10n.autoCloseConnections
            subtitle: L10n.autoCloseConnectionsDesc
            delegate: SwitchDelegate { value: settings.closeConnections; onChanged: (v) => { settings.closeConnections = v } }
        }
        ListItem {
            objectName: "usageItem"
            title: L10n.onlyStatisticsProxy
            subtitle: L10n.onlyStatisticsProxyDesc
            delegate: SwitchDelegate { value: settings.onlyStatisticsProxy; onChanged: (v) => { settings.onlyStatisticsProxy = v } }
        }
        ListItem {
            objectName: "autoCheckUpdateItem"
            title: L10n.autoCheckUpdate
            subtitle: L10n.autoCheckUpdateDesc
            delegate: SwitchDelegate { value: settings.autoCheckUpdate; onChanged: (v) => { settings.autoCheckUpdate = v } }
        }
    }

    Component {
        id: passwordDialog
        LogPasswordDialog {}
    }
}
