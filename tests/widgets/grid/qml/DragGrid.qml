import QtQuick
import Orvane.Widgets.Grid

// Three tiles in two 400-wide columns: A (0, 0), B (416, 0), C (0, 136).
Item {
    id: top
    width: 816
    height: 500

    property var saved: []
    property int saveCount: 0
    // The sheets the grid asked for ("title width"), and how many of them it closed.
    property var sheets: []
    property int sheetsClosed: 0
    readonly property alias grid: superGrid

    SuperGrid {
        id: superGrid
        width: 816
        height: 500
        crossAxisCount: 2
        initialItems: [
            { "name": "A", "crossAxisCellCount": 1, "h": 120 },
            { "name": "B", "crossAxisCellCount": 1, "h": 180 },
            { "name": "C", "crossAxisCellCount": 1, "h": 120 }
        ]
        addableItemsBuilder: function (items) {
            const present = items.map(item => item.name);
            return [{ "name": "D", "crossAxisCellCount": 1, "h": 60 }, { "name": "E", "crossAxisCellCount": 1, "h": 60 }]
                .filter(item => !present.includes(item.name));
        }
        delegate: Rectangle {
            required property var itemData
            implicitHeight: itemData.h
            color: "#dddddd"
        }
        openSheet: function (body, title, width) {
            const handle = { done: false, close: function () { handle.done = true; top.sheetsClosed += 1; } };
            top.sheets = top.sheets.concat([title + " " + width]);
            return handle;
        }
        onSave: items => {
            top.saved = items.map(item => item.name);
            top.saveCount += 1;
        }
    }
}
