pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client

// The edit form of one profile: name; for a subscription its address, auto update and the
// interval in minutes; the file row with its size and age, the editor and an upload. Save
// checks the fields shown and stores; leaving with a changed file asks first.
Item {
    id: root
    objectName: "editProfile"
    property alias profileId: form.profileId
    readonly property alias model: form

    EditProfileModel {
        id: form
        onCloseRequested: root.close()
        onEditorRequested: (title, content) => root.openEditor(title, content)
        onEditorAccepted: (text) => { if (root._editor) root._editor.close(text) }
    }
    property var _editor: null

    // The frame around the form (a side sheet or a page) is closed through its handle.
    function close(): void {
        const scaffold = Navigation.scaffoldOf(root)
        root._closing = true
        if (scaffold)
            scaffold.back()
    }
    property bool _closing: false
    // The frame asks before it closes: without a changed file at once, else after the question.
    function keepOpen(): bool {
        if (root._closing)
            return false
        form.requestLeave()
        return true
    }
    function openEditor(title: string, content: string): void {
        const pending = Navigation.push(editorPage, {
            title: title,
            content: content,
            saveHandler: function(text) { form.editorSave(text) },
            leaveHandler: function(text) { return form.editorLeave(text) }
        })
        root._editor = pending
        pending.finished.connect(function() {
            if (root._editor === pending)
                root._editor = null
            if (!pending.dismissed)
                form.editorReturned(String(pending.value))
        })
    }
    Component {
        id: editorPage
        EditorPage {}
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 8 + 72 + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ColumnLayout {
            id: column
            x: 16
            y: 16 + 8
            width: scroller.width - 32
            spacing: 24
            OutlinedTextField {
                objectName: "nameField"
                Layout.fillWidth: true
                label: L10n.name
                text: form.name
                errorText: form.nameError
                onTextChanged: form.name = text
            }
            OutlinedTextField {
                objectName: "urlField"
                Layout.fillWidth: true
                visible: form.isUrl
                label: L10n.url
                minLines: 1
                maxLines: 5
                text: form.url
                errorText: form.urlError
                onTextChanged: form.url = text
            }
            ListItem {
                objectName: "autoUpdateRow"
                Layout.fillWidth: true
                Layout.leftMargin: -16
                Layout.rightMargin: -16
                visible: form.isUrl
                title: L10n.autoUpdate
                delegate: SwitchDelegate {
                    value: form.autoUpdate
                    onChanged: (value) => form.autoUpdate = value
                }
            }
            OutlinedTextField {
                objectName: "intervalField"
                Layout.fillWidth: true
                visible: form.isUrl && form.autoUpdate
                label: L10n.autoUpdateInterval
                text: form.interval
                errorText: form.intervalError
                onTextChanged: form.interval = text
            }
            ColumnLayout {
                objectName: "fileRow"
                Layout.fillWidth: true
                visible: form.hasFileInfo
                opacity: form.hasFileInfo ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 300 } }
                spacing: 0
                Text {
                    text: L10n.profile
                    textFormat: Text.PlainText
                    font: Theme.titleMedium
                    color: Theme.onSurface
                }
                Text {
                    objectName: "fileDesc"
                    Layout.topMargin: 4
                    Layout.fillWidth: true
                    text: form.fileDesc
                    textFormat: Text.PlainText
                    font: Theme.bodyMedium
                    color: Theme.onSurfaceVariant
                    elide: Text.ElideRight
                }
                Flow {
                    Layout.topMargin: 8
                    Layout.fillWidth: true
                    spacing: 12
                    CommonChip {
                        objectName: "editFileChip"
                        label: L10n.edit
                        avatar: Component { MaterialIcon { code: 0xe21a; size: 18 } }
                        onTriggered: form.openEditor()
                    }
                    CommonChip {
                        objectName: "uploadFileChip"
                        label: L10n.upload
                        avatar: Component { MaterialIcon { code: 0xe695; size: 18 } }
                        onTriggered: form.upload()
                    }
                }
            }
        }
    }
    ProfileFab {
        objectName: "saveProfileButton"
        anchors { right: parent.right; bottom: parent.bottom; margins: 16 }
        iconCode: 0xe550
        label: L10n.save
        extended: true
        enabled: !form.saving
        onClicked: form.save()
    }
}
