pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets

// The editor of a list of texts, or of a text-to-text map shown as {key, value} entries
// (`mapMode`). Each entry is a card: pressing it edits the entry, its delete button removes it,
// the floating add button appends one. Every change hands the whole new list to `change`; the
// page keeps nothing itself, so the caller gives it the new items. A dismissed dialog changes
// nothing.
Item {
    id: root
    // The title of the add and edit dialog.
    required property string title
    property list<var> items
    property bool mapMode: false
    property var titleBuilder: function(entry) { return root.mapMode ? String(entry.key) : String(entry) }
    property var subtitleBuilder: null
    signal change(var items)

    function _matches(a: var, b: var): bool {
        return root.mapMode ? a.key === b.key : a === b
    }
    function _indexOf(entry: var): int {
        for (let i = 0; i < root.items.length; ++i)
            if (root._matches(root.items[i], entry))
                return i
        return -1
    }
    function _title(entry: var): string {
        const build = root.titleBuilder
        return String(build(entry))
    }
    function _subtitle(entry: var): string {
        const build = root.subtitleBuilder
        return build ? String(build(entry)) : ""
    }
    function _textOf(entry: var): string {
        return root.mapMode ? entry.key + ": " + entry.value : String(entry)
    }

    // An absent entry adds, a present one edits.
    function handleAddOrEdit(entry: var): PendingResult {
        const editing = entry !== undefined && entry !== null
        const pending = Dialogs.showCommonDialog(addDialog, {
            title: root.title,
            hasKey: root.mapMode,
            keyValue: root.mapMode && editing ? String(entry.key) : "",
            valueValue: editing ? String(root.mapMode ? entry.value : entry) : ""
        })
        const apply = function() {
            if (pending.dismissed)
                return
            const next = Array.from(root.items)
            if (editing) {
                const at = root._indexOf(entry)
                if (at >= 0)
                    next[at] = pending.value
            } else {
                next.push(pending.value)
            }
            root.change(next)
        }
        if (pending.done)
            apply()
        else
            pending.finished.connect(apply)
        return pending
    }
    function handleDelete(entry: var): void {
        const next = Array.from(root.items)
        const at = root._indexOf(entry)
        if (at >= 0)
            next.splice(at, 1)
        root.change(next)
    }

    Component {
        id: addDialog
        AddDialog {}
    }

    FloatLayout {
        anchors.fill: parent
        floating: Component {
            RoundButton {
                objectName: "addButton"
                width: 56
                height: 56
                radius: 16
                Accessible.name: L10n.add
                onClicked: root.handleAddOrEdit(undefined)
                background: Rectangle { radius: 16; color: Theme.primaryContainer }
                contentItem: Item { MaterialIcon { anchors.centerIn: parent; code: 0xe047; color: Theme.onPrimaryContainer } }
            }
        }

        NullStatus {
            anchors.fill: parent
            visible: root.items.length === 0
            label: L10n.noData
        }
        ListView {
            id: list
            objectName: "entryList"
            anchors.fill: parent
            visible: root.items.length > 0
            model: root.items.length
            leftMargin: 16
            rightMargin: 16
            bottomMargin: 80
            boundsBehavior: Flickable.StopAtBounds
            delegate: Item {
                id: entryRow
                required property int index
                readonly property var entry: root.items[entryRow.index]
                width: list.width - 32
                implicitHeight: card.implicitHeight + 16
                objectName: "entry:" + root._textOf(entryRow.entry)
                CommonCard {
                    id: card
                    y: 8
                    width: parent.width
                    cardType: CommonCard.Filled
                    accessibleName: root._title(entryRow.entry)
                    onClicked: root.handleAddOrEdit(entryRow.entry)
                    ListItem {
                        width: card.width
                        title: root._title(entryRow.entry)
                        subtitle: root._subtitle(entryRow.entry)
                        onTapped: root.handleAddOrEdit(entryRow.entry)
                        tapHandled: true
                        trailing: Component {
                            IconButton {
                                objectName: "deleteButton"
                                iconCode: 0xe1bb
                                label: L10n.delete_
                                onClicked: root.handleDelete(entryRow.entry)
                            }
                        }
                    }
                }
            }
        }
    }
}
