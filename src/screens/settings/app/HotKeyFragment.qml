pragma ComponentBehavior: Bound
import QtQuick
import Orvane.Widgets
import Orvane.Screens.Settings

// The hot-key page: one row per action with its binding; a tap opens the recorder.
Item {
    id: root
    objectName: "hotKeyFragment"

    HotKeyFragmentModel { id: hotKeys }
    Component.onDestruction: hotKeys.dispose()

    function openRecorder(index: int): PendingResult {
        return PageDialogs.showCommonDialog(recorder, { action: index })
    }

    ListView {
        id: list
        anchors.fill: parent
        clip: true
        model: 5
        delegate: ListItem {
            id: row
            required property int index
            objectName: "hotKeyRow" + row.index
            width: ListView.view.width
            title: hotKeys.titles[row.index]
            subtitle: hotKeys.subtitles[row.index]
            tapHandled: true
            onTapped: root.openRecorder(row.index)
        }
    }

    Component {
        id: recorder
        HotKeyRecorder {}
    }
}
