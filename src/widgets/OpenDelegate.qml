import QtQml
import Orvane.Widgets

// The row opens a sub-page: a full page at mobile width, a side sheet on wider windows.
Delegate {
    readonly property string kind: "open"
    required property Component widget
    required property string title
    property real extendPageWidth: 0
    property bool isBlur: true
    property bool isScaffold: false
}
