import QtQml
import Orvane.Widgets

// The row opens a text input dialog; `changed` carries its result, dismissed when closed without one.
Delegate {
    readonly property string kind: "input"
    required property string title
    required property string value
    property string suffixText
    property var resetValue: undefined
    signal changed(var value, bool dismissed)
}
