import QtQuick
import Orvane.L10n
import Orvane.Screens.Settings

// The general core settings: thirteen rows over the core-configuration overrides (and the
// application's test URL), each watching only its own field.
SettingsListView {
    id: root
    objectName: "generalListView"

    OptionsFieldItem {
        id: logLevelRow
        objectName: "logLevelItem"
        title: L10n.logLevel
        subtitle: logLevelRow.setting.text
        iconCode: 0xE33D
        field: "logLevel"
        options: ["debug", "info", "warning", "error", "silent"]
    }
    OptionsFieldItem {
        id: uaRow
        objectName: "uaItem"
        title: "UA"
        subtitle: uaRow.setting.value === null ? L10n.defaultText : uaRow.setting.text
        iconCode: 0xEF74
        field: "globalUa"
        options: [null, "clash-verge/v1.6.6", "ClashforWindows/0.19.23"]
        textBuilder: function(option) { return option === null ? L10n.defaultText : String(option) }
    }
    InputFieldItem {
        id: keepAliveRow
        objectName: "keepAliveIntervalItem"
        title: L10n.keepAliveIntervalDesc
        subtitle: keepAliveRow.setting.text + " " + L10n.seconds
        iconCode: 0xF44A
        field: "keepAliveInterval"
        suffixText: L10n.seconds
        resetValue: "30"
    }
    InputFieldItem {
        id: testUrlRow
        objectName: "testUrlItem"
        title: L10n.testUrl
        iconCode: 0xE661
        field: "app.testUrl"
        resetValue: testUrlRow.setting.initialText
    }
    InputFieldItem {
        objectName: "mixedPortItem"
        title: L10n.proxyPort
        iconCode: 0xEE52
        field: "mixedPort"
        resetValue: "7890"
    }
    ListFieldItem {
        objectName: "hostsItem"
        title: "Hosts"
        subtitle: L10n.hostsDesc
        iconCode: 0xF498
        mirrorIcon: true
        field: "hosts"
        mapMode: true
    }
    SwitchFieldItem {
        objectName: "ipv6Item"
        title: "IPv6"
        subtitle: L10n.ipv6Desc
        iconCode: 0xF4B4
        field: "ipv6"
    }
    SwitchFieldItem {
        objectName: "allowLanItem"
        title: L10n.allowLan
        subtitle: L10n.allowLanDesc
        iconCode: 0xE1C8
        field: "allowLan"
    }
    SwitchFieldItem {
        objectName: "unifiedDelayItem"
        title: L10n.unifiedDelay
        subtitle: L10n.unifiedDelayDesc
        iconCode: 0xEF73
        field: "unifiedDelay"
    }
    SwitchFieldItem {
        objectName: "findProcessItem"
        title: L10n.findProcessMode
        subtitle: L10n.findProcessModeDesc
        iconCode: 0xF2BE
        field: "findProcessMode"
    }
    SwitchFieldItem {
        objectName: "tcpConcurrentItem"
        title: L10n.tcpConcurrent
        subtitle: L10n.tcpConcurrentDesc
        iconCode: 0xEFEE
        field: "tcpConcurrent"
    }
    SwitchFieldItem {
        objectName: "geodataLoaderItem"
        title: L10n.geodataLoader
        subtitle: L10n.geodataLoaderDesc
        iconCode: 0xE3DB
        field: "geodataLoader"
    }
    SwitchFieldItem {
        objectName: "externalControllerItem"
        title: L10n.externalController
        subtitle: L10n.externalControllerDesc
        iconCode: 0xEE7B
        field: "externalController"
    }
}
