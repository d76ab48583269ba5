import QtQuick
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets

// Which data a restore applies: closes with 1 (only the profiles) or 0 (everything).
CommonDialog {
    id: root
    objectName: "recoveryOptions"
    title: L10n.recovery
    contentWidth: 250

    function _handleOnTab(option: int): void { root.closeWith(option) }

    ColumnLayout {
        width: 250
        spacing: 0
        ListItem {
            objectName: "recoveryProfiles"
            Layout.fillWidth: true
            title: L10n.recoveryProfiles
            tapHandled: true
            onTapped: root._handleOnTab(1)
        }
        ListItem {
            objectName: "recoveryAll"
            Layout.fillWidth: true
            title: L10n.recoveryAll
            tapHandled: true
            onTapped: root._handleOnTab(0)
        }
    }
}
