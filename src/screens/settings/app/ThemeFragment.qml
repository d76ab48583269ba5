pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Settings

// The theme page: a preview card in the current colours, the three modes, the twenty primary
// colours and pure black; each choice is stored and applied at once.
Item {
    id: root
    objectName: "themeFragment"

    ThemeModel { id: theme }
    SettingField { id: themeModeField; field: "theme.themeMode" }
    SettingField { id: primaryColorField; field: "theme.primaryColor" }
    SettingField { id: pureBlackField; field: "theme.pureBlack" }
    Component.onDestruction: theme.dispose()

    // None matches none; a colour matches only the very same ARGB value.
    function sameColor(a: var, b: var): bool {
        const noneA = a === undefined || a === null
        const noneB = b === undefined || b === null
        return noneA || noneB ? noneA && noneB : Number(a) === Number(b)
    }

    readonly property var modes: [
        { mode: "system", icon: 0xF0787, label: L10n.auto_ },
        { mode: "light", icon: 0xE37A, label: L10n.light },
        { mode: "dark", icon: 0xE1B0, label: L10n.dark }
    ]

    Flickable {
        id: scroll
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true
        ColumnLayout {
            id: column
            width: scroll.width
            spacing: 0
            CommonCard {
                objectName: "themePreview"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                cardType: CommonCard.Filled
                infoLabel: L10n.preview
                infoIcon: 0xE3B4
                Item { width: 1; implicitHeight: 200 }
            }
            ThemeItemCard {
                Layout.fillWidth: true
                label: L10n.themeMode
                iconCode: 0xE10D
                // The three modes side by side inside the sheet's insets; a language whose
                // names do not fit in one row takes a second.
                Flow {
                    objectName: "themeModes"
                    x: 16
                    width: column.width - 32
                    spacing: 8
                    Repeater {
                        model: root.modes
                        delegate: CommonCard {
                            id: modeCard
                            required property var modelData
                            required property int index
                            objectName: "themeMode" + modeCard.index
                            height: 64
                            width: modeRow.implicitWidth + 32
                            cardType: CommonCard.Filled
                            selected: themeModeField.value === modeCard.modelData.mode
                            accessibleName: modeCard.modelData.label
                            Accessible.checkable: true
                            Accessible.checked: modeCard.selected
                            onClicked: themeModeField.set(modeCard.modelData.mode)
                            RowLayout {
                                id: modeRow
                                x: 16
                                height: 64
                                spacing: 8
                                MaterialIcon { code: modeCard.modelData.icon; color: Theme.onSurface }
                                Text {
                                    text: modeCard.modelData.label
                                    textFormat: Text.PlainText
                                    font: Theme.bodyLarge
                                    color: Theme.onSurface
                                }
                            }
                        }
                    }
                }
            }
            ThemeItemCard {
                Layout.fillWidth: true
                label: L10n.themeColor
                iconCode: 0xE46B
                ListView {
                    width: column.width
                    height: 88 + 16
                    orientation: ListView.Horizontal
                    leftMargin: 16
                    rightMargin: 16
                    spacing: 16
                    clip: true
                    model: theme.colors
                    delegate: ColorSchemeBox {
                        id: tile
                        required property var modelData
                        required property int index
                        objectName: "colorTile" + tile.index
                        height: 88
                        width: 88
                        primaryColor: tile.modelData
                        colorName: L10n.messageByKey(theme.colorNames[tile.index], L10n.currentLocale)
                        systemSeed: Theme.dark ? theme.systemDarkSeed : theme.systemLightSeed
                        isSelected: root.sameColor(primaryColorField.value, tile.modelData)
                        onTapped: primaryColorField.set(tile.modelData)
                    }
                }
            }
            ListItem {
                objectName: "pureBlackItem"
                Layout.fillWidth: true
                Layout.topMargin: 16
                Layout.bottomMargin: 16
                title: L10n.pureBlackMode
                leading: Component { MaterialIcon { code: 0xF04D8; color: Theme.primary } }
                delegate: SwitchDelegate { value: pureBlackField.value === true; onChanged: (v) => pureBlackField.set(v) }
            }
            Item { Layout.preferredHeight: 64 }
        }
    }
}
