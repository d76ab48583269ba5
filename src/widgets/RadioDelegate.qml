import QtQml
import Orvane.Widgets

Delegate {
    readonly property string kind: "radio"
    required property var value
    property var groupValue
    signal changed(var value)
}
