import QtQml
import Orvane.Widgets

Delegate {
    readonly property string kind: "switch"
    required property bool value
    signal changed(bool value)
}
