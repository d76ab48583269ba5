import QtQuick
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets

// The sort sheet: the profiles in a list the user reorders by the drag handles, on a copy made
// when the sheet opens; Confirm closes the sheet and stores the new order. Closing it any
// other way changes nothing.
ColumnLayout {
    id: root
    objectName: "reorderableProfiles"
    // {id, title} of each profile, in stored order.
    property var items: []
    signal confirmed(var ids)
    spacing: 0

    ReorderableList {
        id: list
        objectName: "profilesOrder"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        items: root.items
        textOf: function(item) { return item.title }
    }
    ProfileTonalButton {
        objectName: "sortConfirmButton"
        Layout.fillWidth: true
        Layout.margins: 24
        Layout.topMargin: 16
        Layout.bottomMargin: 16
        text: L10n.confirm
        onClicked: {
            const ids = list.order().map(function(item) { return item.id })
            Navigation.navigator.closeTopSheet()
            root.confirmed(ids)
        }
    }
}
