pragma ComponentBehavior: Bound
import QtQuick
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client

// The kept log lines, newest at the top, filtered by level chips and the search text; the
// app-bar action exports every kept line to a file the user places.
Item {
    id: root
    objectName: "logsFragment"

    property CommonScaffold scaffold: null
    readonly property alias model: logs

    LogsModel {
        id: logs
        window: root.Window.window
        contentWidth: root.width - 40
        onActivated: host.install()
    }
    LiveHost {
        id: host
        page: root
        scaffold: root.scaffold
        actions: [exportAction]
        searchHandler: function(text) { logs.setQuery(text) }
        keywordsHandler: function(list) { logs.setKeywords(list) }
    }
    Component.onDestruction: logs.dispose()

    // Under the scaffold's loading bar; a written file is confirmed, a cancelled dialog ends
    // it silently, a failure shows in the scaffold's message titled with the action.
    function exportLogs(): void {
        const scaffold = host.target
        if (!scaffold)
            return
        scaffold.loadingRun(function() {
            return new Promise(function(resolve, reject) {
                const pending = logs.exportLogs()
                const finish = function() {
                    const outcome = pending.value
                    if (outcome.error !== undefined)
                        reject(new Error(outcome.error))
                    else
                        resolve(outcome.written === true)
                }
                if (pending.done)
                    finish()
                else
                    pending.finished.connect(finish)
            })
        }, L10n.exportLogs).then(function(written) {
            if (written === true)
                PageDialogs.showMessage(L10n.tip, L10n.exportSuccess, "")
        })
    }

    Component {
        id: exportAction
        IconButton {
            objectName: "exportLogs"
            iconCode: 0xf05b
            label: L10n.exportLogs
            onClicked: root.exportLogs()
        }
    }

    NullStatus {
        anchors.fill: parent
        visible: logs.empty
        label: L10n.nullLogsDesc
    }
    LiveList {
        objectName: "logsList"
        visible: !logs.empty
        model: logs.rows
        remembered: LiveScreen.logsOffset
        onOffsetSeen: (offset) => LiveScreen.logsOffset = offset
        delegate: LogItem {
            id: item
            required property real extent
            width: ListView.view.width
            height: item.extent
            onLevelClicked: (level) => host.addKeyword(level)
        }
    }
}
