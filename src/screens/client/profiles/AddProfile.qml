pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client

// The three ways of adding a profile: a QR image, a file, or an address typed into a dialog.
// The controller does the rest and closes this page once a profile is added.
Item {
    id: root
    objectName: "addProfile"
    implicitHeight: column.implicitHeight

    AddProfileModel { id: add }

    component ChooserRow: ListItem {
        id: row
        required property int iconCode
        leading: Component { MaterialIcon { code: row.iconCode } }
        tapHandled: true
    }
    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top }
        spacing: 0
        ChooserRow {
            objectName: "addQrCode"
            Layout.fillWidth: true
            iconCode: 0xe4f5
            title: L10n.qrcode
            subtitle: L10n.qrcodeDesc
            onTapped: add.fromQrCode()
        }
        ChooserRow {
            objectName: "addFile"
            Layout.fillWidth: true
            iconCode: 0xe696
            title: L10n.file
            subtitle: L10n.fileDesc
            onTapped: add.fromFile()
        }
        ChooserRow {
            objectName: "addUrl"
            Layout.fillWidth: true
            iconCode: 0xe172
            title: L10n.url
            subtitle: L10n.urlDesc
            onTapped: add.fromUrl(urlDialog)
        }
    }
    Component {
        id: urlDialog
        URLFormDialog {}
    }
}
