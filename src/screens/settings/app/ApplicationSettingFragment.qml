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
    SettingField { id: openLogsField; field: "app.openLogs" }
    Component.onDestruction: settings.dispose()

    function askForLogs(): void {
        if (!settings.needsAccessCode) {
            settings.turnOnLogs()
            return
        }
        const pending = PageDialogs.showCommonDialog(passwordDialog, { model: settings })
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
        SwitchFieldItem {
            objectName: "minimizeItem"
            title: L10n.minimizeOnExit
            subtitle: L10n.minimizeOnExitDesc
            field: "app.minimizeOnExit"
        }
        SwitchFieldItem {
            objectName: "autoLaunchItem"
            title: L10n.autoLaunch
            subtitle: L10n.autoLaunchDesc
            field: "app.autoLaunch"
        }
        SwitchFieldItem {
            objectName: "silentLaunchItem"
            title: L10n.silentLaunch
            subtitle: L10n.silentLaunchDesc
            field: "app.silentLaunch"
        }
        SwitchFieldItem {
            objectName: "autoRunItem"
            title: L10n.autoRun
            subtitle: L10n.autoRunDesc
            field: "app.autoRun"
        }
        ListItem {
            objectName: "openLogsItem"
            title: L10n.logcat
            subtitle: L10n.logcatDesc
            delegate: SwitchDelegate {
                value: openLogsField.value === true
                onChanged: (v) => {
                    if (v)
                        root.askForLogs()
                    else
                        settings.turnOffLogs()
                }
            }
        }
        SwitchFieldItem {
            objectName: "closeConnectionsItem"
            title: L10n.autoCloseConnections
            subtitle: L10n.autoCloseConnectionsDesc
            field: "app.closeConnections"
        }
        SwitchFieldItem {
            objectName: "usageItem"
            title: L10n.onlyStatisticsProxy
            subtitle: L10n.onlyStatisticsProxyDesc
            field: "app.onlyStatisticsProxy"
        }
        SwitchFieldItem {
            objectName: "autoCheckUpdateItem"
            title: L10n.autoCheckUpdate
            subtitle: L10n.autoCheckUpdateDesc
            field: "app.autoCheckUpdate"
        }
    }

    Component {
        id: passwordDialog
        LogPasswordDialog {}
    }
}
