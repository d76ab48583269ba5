import QtQuick
import Orvane.L10n
import Orvane.Screens.Settings

// The DNS page: the override switch, the options (single values, then the six server lists)
// and the fallback filter. No row checks what is typed, and every row stays usable whatever
// the override switch says. Its reset restores the whole DNS record; the switch stays.
SettingsListView {
    id: root
    objectName: "dnsListView"
    divided: false

    PageResetAction {
        page: root
        buttonName: "resetDns"
        onConfirmed: SettingsResets.resetDns()
    }

    SwitchFieldItem {
        objectName: "overrideItem"
        title: L10n.overrideDns
        subtitle: L10n.overrideDnsDesc
        field: "overrideDns"
    }
    SettingsSection {
        objectName: "dnsOptions"
        title: L10n.options
        SwitchFieldItem { objectName: "statusItem"; title: L10n.status; subtitle: L10n.statusDesc; field: "dns.enable" }
        InputFieldItem { objectName: "listenItem"; title: L10n.listen; field: "dns.listen" }
        SwitchFieldItem { objectName: "useHostsItem"; title: L10n.useHosts; field: "dns.useHosts" }
        SwitchFieldItem { objectName: "useSystemHostsItem"; title: L10n.useSystemHosts; field: "dns.useSystemHosts" }
        SwitchFieldItem { objectName: "dnsIpv6Item"; title: "IPv6"; field: "dns.ipv6" }
        SwitchFieldItem {
            objectName: "respectRulesItem"
            title: L10n.respectRules
            subtitle: L10n.respectRulesDesc
            field: "dns.respectRules"
        }
        SwitchFieldItem { objectName: "preferH3Item"; title: "PreferH3"; subtitle: L10n.preferH3Desc; field: "dns.preferH3" }
        OptionsFieldItem {
            id: dnsModeRow
            objectName: "dnsModeItem"
            title: L10n.dnsMode
            subtitle: dnsModeRow.setting.text
            field: "dns.enhancedMode"
            options: ["normal", "fakeIp", "redirHost", "hosts"]
        }
        InputFieldItem { objectName: "fakeIpRangeItem"; title: L10n.fakeipRange; field: "dns.fakeIpRange" }
        ListFieldItem { objectName: "fakeIpFilterItem"; title: L10n.fakeipFilter; field: "dns.fakeIpFilter" }
        ListFieldItem {
            objectName: "defaultNameserverItem"
            title: L10n.defaultNameserver
            subtitle: L10n.defaultNameserverDesc
            field: "dns.defaultNameserver"
        }
        ListFieldItem {
            objectName: "nameserverPolicyItem"
            title: L10n.nameserverPolicy
            subtitle: L10n.nameserverPolicyDesc
            field: "dns.nameserverPolicy"
            mapMode: true
        }
        ListFieldItem {
            objectName: "nameserverItem"
            title: L10n.nameserver
            subtitle: L10n.nameserverDesc
            dialogTitle: "域名服务器"
            field: "dns.nameserver"
        }
        ListFieldItem { objectName: "fallbackItem"; title: L10n.fallback; subtitle: L10n.fallbackDesc; field: "dns.fallback" }
        ListFieldItem {
            objectName: "proxyServerNameserverItem"
            title: L10n.proxyNameserver
            subtitle: L10n.proxyNameserverDesc
            field: "dns.proxyServerNameserver"
        }
    }
    SettingsSection {
        objectName: "fallbackFilterOptions"
        title: L10n.fallbackFilter
        SwitchFieldItem { objectName: "geoipItem"; title: "Geoip"; field: "dns.fallbackFilter.geoip" }
        InputFieldItem { objectName: "geoipCodeItem"; title: L10n.geoipCode; field: "dns.fallbackFilter.geoipCode" }
        ListFieldItem { objectName: "geositeItem"; title: "Geosite"; field: "dns.fallbackFilter.geosite" }
        ListFieldItem { objectName: "ipcidrItem"; title: L10n.ipcidr; field: "dns.fallbackFilter.ipcidr" }
        ListFieldItem { objectName: "domainItem"; title: L10n.domain; field: "dns.fallbackFilter.domain" }
    }
}
