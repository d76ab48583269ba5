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

    // The rows follow `items` by insert and remove, so the view keeps its place when an entry is
    // added, edited or deleted: the common head and tail stay, only what lies between them
    // changes (an edit in place is one row changed, not the whole list rebuilt).
    function _sync(): void {
        const next = []
        for (let i = 0; i < root.items.length; ++i)
            next.push(root._textOf(root.items[i]))
        const count = rows.count
        let head = 0
        while (head < count && head < next.length && rows.get(head).key === next[head])
            ++head
        let tail = 0
        while (tail < count - head && tail < next.length - head
               && rows.get(count - 1 - tail).key === next[next.length - 1 - tail])
            ++tail
        const removed = count - head - tail
        const added = next.length - head - tail
        const same = Math.min(removed, added)
        for (let i = 0; i < same; ++i)
            rows.set(head + i, {key: next[head + i]})
        if (removed > same)
            rows.remove(head + same, removed - same)
        for (let i = same; i < added; ++i)
            rows.insert(head + i, {key: next[head + i]})
    }
    onItemsChanged: root._sync()
    onMapModeChanged: root._sync()
    Component.onCompleted: root._sync()
    ListModel { id: rows }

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
            model: rows
            leftMargin: 16
            rightMargin: 16
            bottomMargin: 80
            boundsBehavior: Flickable.StopAtBounds
            delegate: Item {
                id: entryRow
                required property int index
                required property string key
                readonly property var entry: root.items[entryRow.index]
                width: list.width - 32
                implicitHeight: card.implicitHeight + 16
                objectName: "entry:" + entryRow.key
                CommonCard {
                    id: card
                    y: 8
                    width: parent.width
                    cardType: CommonCard.Filled
                    accessibleName: root._title(entryRow.entry)
                    onClicked: root.handleAddOrEdit(entryRow.entry)
                    // The card is the entry a screen reader reads; the row inside only lays
                    // it out (its delete button stays reachable).
                    ListItem {
                        width: card.width
                        Accessible.ignored: true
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
