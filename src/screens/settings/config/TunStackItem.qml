import QtQuick
import Orvane.L10n
import Orvane.Screens.Settings

// The TUN stack choice; the subtitle is the stack's own name.
OptionsFieldItem {
    id: root
    title: L10n.stackMode
    subtitle: root.setting.text
    field: "tun.stack"
    options: Array.from(root.setting.options)
}
