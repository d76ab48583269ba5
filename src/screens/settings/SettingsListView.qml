import QtQuick

// One scrolling list of rows or sections with 16 of room below the last; `divided` draws
// hairlines between neighbouring entries.
Flickable {
    id: root
    default property alias entries: rows.rows
    property alias divided: rows.divided
    property real bottomPadding: 16
    contentWidth: width
    contentHeight: rows.implicitHeight + root.bottomPadding
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    DividedRows {
        id: rows
        width: root.width
    }
}
