import QtQml

// What a tap on a ListItem does; the plain delegate runs the row's own tap handler.
QtObject {
    readonly property string kind: "plain"
}
