import QtQuick
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Settings

// The core settings page: three entries, each opening its page (a full page at mobile width,
// a 360-wide side sheet without blur above this one on wider windows). Network and DNS come in
// their own scaffold so they can install their reset actions.
SettingsListView {
    id: root
    objectName: "configFragment"

    component EntryRow: SettingsRow {
        id: row
        required property Component page
        property bool isScaffold: false
        delegate: OpenDelegate {
            widget: row.page
            title: row.title
            extendPageWidth: 360
            isBlur: false
            isScaffold: row.isScaffold
        }
    }

    EntryRow {
        objectName: "networkEntry"
        title: L10n.network
        subtitle: L10n.networkDesc
        iconCode: 0xE6C7
        isScaffold: true
        page: Component { NetworkListView {} }
    }
    EntryRow {
        objectName: "generalEntry"
        title: L10n.general
        subtitle: L10n.generalDesc
        iconCode: 0xE116
        page: Component { GeneralListView {} }
    }
    EntryRow {
        objectName: "dnsEntry"
        title: "DNS"
        subtitle: L10n.dnsDesc
        iconCode: 0xE1E5
        isScaffold: true
        page: Component { DnsListView {} }
    }
}
