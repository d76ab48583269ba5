import QtQml
import Orvane.Widgets

// The row opens a choice dialog over `options`; `changed` carries the pick, dismissed when none.
Delegate {
    readonly property string kind: "options"
    required property string title
    required property list<var> options
    property var value
    property var textBuilder: function(option) { return String(option) }
    signal changed(var value, bool dismissed)
}
