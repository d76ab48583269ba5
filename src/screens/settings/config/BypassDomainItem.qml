import QtQuick
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Settings

// The bypass list: opens its editor as a 360-wide sub-page with its own scaffold.
ListItem {
    id: root
    title: L10n.bypassDomain
    subtitle: L10n.bypassDomainDesc
    delegate: OpenDelegate {
        widget: editor
        title: L10n.bypassDomain
        extendPageWidth: 360
        isBlur: false
        isScaffold: true
    }
    Component {
        id: editor
        BypassDomainPage {}
    }
}
