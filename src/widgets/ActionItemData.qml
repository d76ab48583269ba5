import QtQml

// One action of a pop-up menu: its label, an optional icon (a Material Icons code point, 0 for
// none) and icon size (18 when 0), its kind, and `pressed` when it is chosen.
QtObject {
    enum ActionType { Normal, Danger }
    property string label
    property int icon: 0
    property real iconSize: 0
    property int type: ActionItemData.Normal
    signal pressed()
}
