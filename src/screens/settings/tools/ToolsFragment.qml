pragma ComponentBehavior: Bound
import QtQuick
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Settings

// The tools page: the pages not in the main navigation on this view (More), the settings
// menu and About. Every text follows the current language.
SettingsListView {
    id: root
    objectName: "toolsFragment"
    // The system inset at the bottom edge.
    property real bottomInset: 0
    divided: false
    bottomPadding: root.bottomInset > 0 ? root.bottomInset + 20 : 40

    MoreToolsModel { id: more }

    // "Default" (nothing stored: the system's language), then the eight languages.
    function localeOptions(): var {
        const out = [null]
        for (let i = 0; i < L10n.supportedTags.length; ++i)
            out.push(L10n.supportedTags[i])
        return out
    }
    function offered(stored: var): bool {
        if (stored === null)
            return true
        for (let i = 0; i < L10n.supportedTags.length; ++i)
            if (L10n.supportedTags[i] === stored)
                return true
        return false
    }
    SettingField { id: localeSetting; field: "app.locale" }

    component PageRow: SettingsRow {
        id: row
        required property string pageName
        property real sheetWidth: 0
        delegate: OpenDelegate {
            widget: slot
            title: row.title
            extendPageWidth: row.sheetWidth
            isBlur: true
            isScaffold: false
        }
        Component {
            id: slot
            SettingsPageSlot { pageName: row.pageName }
        }
    }

    SettingsSection {
        objectName: "moreSection"
        title: L10n.more
        empty: more.moreItems.length === 0
        Repeater {
            model: more.moreItems
            delegate: PageRow {
                id: moreRow
                required property var modelData
                objectName: "moreItem:" + moreRow.modelData.label
                title: L10n.messageByKey(moreRow.modelData.label, L10n.currentLocale)
                subtitle: moreRow.modelData.description.length > 0
                          ? L10n.messageByKey(moreRow.modelData.description, L10n.currentLocale) : ""
                iconCode: moreRow.modelData.icon
                pageName: moreRow.modelData.page
                sheetWidth: 360
            }
        }
    }

    SettingsSection {
        objectName: "settingsSection"
        title: L10n.settings
        OptionsFieldItem {
            objectName: "localeItem"
            title: L10n.language
            iconCode: 0xF14F
            subtitle: localeSetting.value === null ? L10n.defaultText : L10n.messageByKey(String(localeSetting.value), L10n.currentLocale)
            field: "app.locale"
            options: root.localeOptions()
            // A stored text that is none of the options marks none of them.
            markedValue: root.offered(localeSetting.value) ? localeSetting.value : undefined
            textBuilder: function(option) {
                return option === null ? L10n.defaultText : L10n.messageByKey(String(option), L10n.currentLocale)
            }
        }
        PageRow {
            objectName: "themeItem"
            title: L10n.theme
            subtitle: L10n.themeDesc
            iconCode: 0xE613
            pageName: "ThemeFragment"
            sheetWidth: 360
        }
        PageRow {
            objectName: "backupItem"
            title: L10n.backupAndRecovery
            subtitle: L10n.backupAndRecoveryDesc
            iconCode: 0xF04CE
            pageName: "BackupAndRecovery"
        }
        PageRow {
            objectName: "hotkeyItem"
            title: L10n.hotkeyManagement
            subtitle: L10n.hotkeyManagementDesc
            iconCode: 0xE351
            pageName: "HotKeyFragment"
        }
        PageRow {
            objectName: "overrideItem"
            title: L10n.override
            subtitle: L10n.overrideDesc
            iconCode: 0xE21A
            pageName: "ConfigFragment"
        }
        PageRow {
            objectName: "settingItem"
            title: L10n.application
            subtitle: L10n.applicationDesc
            iconCode: 0xE57F
            pageName: "ApplicationSettingFragment"
        }
    }

    SettingsSection {
        objectName: "otherSection"
        title: L10n.other
        PageRow {
            objectName: "infoItem"
            title: L10n.about
            iconCode: 0xE33C
            pageName: "AboutFragment"
        }
    }
}
