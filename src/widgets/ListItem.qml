pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.Widgets

// One row of the settings and client lists: leading, title, subtitle, trailing; what a tap does
// comes from its delegate.
AbstractButton {
    id: root
    property string title
    property string subtitle
    property Component leading: null
    property Component trailing: null
    property Delegate delegate: Delegate {}
    property bool compact: false
    property real horizontalTitleGap: 16
    property bool alignTop: false
    readonly property string kind: root.delegate ? root.delegate.kind : "plain"
    property real leftPadding_: root.kind === "radio" ? 12 : 16
    property real rightPadding_: root.kind === "switch" ? 8 : 16
    signal tapped()

    property bool tapHandled: false
    // A plain row without a tap action does not react: no hover, no press ink.
    readonly property bool reacts: root.kind !== "plain" || root.tapHandled
    hoverEnabled: root.reacts
    leftPadding: root.leftPadding_
    rightPadding: root.rightPadding_
    topPadding: 0
    bottomPadding: 0
    implicitHeight: root.compact ? 32 : Math.max(root.subtitle.length > 0 ? 72 : 56, root.implicitContentHeight + 16)
    implicitWidth: root.implicitContentWidth + root.leftPadding_ + root.rightPadding_
    Accessible.role: root.kind === "switch" ? Accessible.CheckBox
                   : root.kind === "radio" ? Accessible.RadioButton : Accessible.Button
    Accessible.name: root.title
    Accessible.checkable: root.kind === "switch" || root.kind === "radio"
    Accessible.checked: root.kind === "switch" ? (root.delegate as SwitchDelegate).value
                      : root.kind === "radio" ? root.radioSelected : false

    readonly property bool radioSelected: root.kind === "radio"
        && (root.delegate as RadioDelegate).value === (root.delegate as RadioDelegate).groupValue

    background: Rectangle {
        color: Theme.onSurface
        opacity: !root.enabled || !root.reacts ? 0 : root.pressed ? 0.10 : (root.hovered ? 0.06 : 0)
    }

    contentItem: RowLayout {
        spacing: root.horizontalTitleGap
        KitLoader {
            Layout.alignment: root.alignTop ? Qt.AlignTop : Qt.AlignVCenter
            sourceComponent: root.kind === "radio" ? radioLeading : root.leading
            visible: item !== null
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            // A title cut short (a long account name) shows whole in a tooltip.
            TooltipText {
                objectName: "listItemTitle"
                Layout.fillWidth: true
                text: root.title
                font: Theme.bodyLarge
                color: Theme.onSurface
            }
            Text {
                Layout.fillWidth: true
                visible: root.subtitle.length > 0 && !root.compact
                text: root.subtitle
                textFormat: Text.PlainText
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
        }
        KitLoader {
            Layout.alignment: root.alignTop ? Qt.AlignTop : Qt.AlignVCenter
            sourceComponent: root.kind === "switch" ? switchTrailing : root.trailing
            visible: item !== null
        }
    }

    Component {
        id: switchTrailing
        CommonSwitch {
            id: toggle
            checked: (root.delegate as SwitchDelegate).value
            Accessible.name: root.title
            onClicked: {
                const d = root.delegate as SwitchDelegate
                toggle.checked = Qt.binding(function() { return d.value })
                d.changed(!d.value)
            }
        }
    }
    Component {
        id: radioLeading
        CommonRadio {
            selected: root.radioSelected
            Accessible.name: root.title
            onClicked: (root.delegate as RadioDelegate).changed((root.delegate as RadioDelegate).value)
        }
    }
    // An open row at mobile width opens its sub-page with the container transform: the page
    // grows out of the row. The row is drawn by the container (a live picture of it), so while
    // the container is open or moving the row's place stays empty.
    KitLoader {
        id: openLoader
        anchors.fill: parent
        sourceComponent: root.kind === "open" ? openContainer : null
    }
    Component {
        id: openContainer
        OpenRowContainer {
            row: root.contentItem
            pageTitle: (root.delegate as OpenDelegate).title
            pageBody: (root.delegate as OpenDelegate).widget
        }
    }

    Component {
        id: inputDialog
        InputDialog {}
    }
    Component {
        id: optionsDialog
        OptionsDialog {}
    }

    onClicked: root.activate()

    function activate(): void {
        switch (root.kind) {
        case "switch": {
            const d = root.delegate as SwitchDelegate
            d.changed(!d.value)
            break
        }
        case "radio": {
            const r = root.delegate as RadioDelegate
            r.changed(r.value)
            break
        }
        case "input": {
            const i = root.delegate as InputDelegate
            const pending = Dialogs.showCommonDialog(inputDialog, {
                title: i.title, value: i.value, suffixText: i.suffixText,
                resetValue: i.resetValue === undefined ? null : i.resetValue })
            root._whenDone(pending, function(value, dismissed) { i.changed(value, dismissed) })
            break
        }
        case "options": {
            const o = root.delegate as OptionsDelegate
            const pending = Dialogs.showCommonDialog(optionsDialog, {
                title: o.title, options: o.options, value: o.value, textBuilder: o.textBuilder })
            root._whenDone(pending, function(value, dismissed) { o.changed(value, dismissed) })
            break
        }
        case "open": {
            const p = root.delegate as OpenDelegate
            if (KitEnvironment.mobile && openLoader.item)
                (openLoader.item as OpenRowContainer).openContainer()
            else
                Navigation.showExtendPage(root, p.widget, p.title, p.extendPageWidth, p.isBlur, p.isScaffold)
            break
        }
        default:
            root.tapped()
        }
    }
    function _whenDone(pending: PendingResult, fn: var): void {
        if (pending.done) {
            fn(pending.value, pending.dismissed)
            return
        }
        pending.finished.connect(function() { fn(pending.value, pending.dismissed) })
    }
}
