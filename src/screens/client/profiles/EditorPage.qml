pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client

// The text editor: one YAML text with colouring, line numbers and fold marks, undo and redo, a
// save action while the text differs from the one it opened with, and a toolbar of copy, paste,
// cut and select all on a secondary click or long press. Saving and leaving are decided by the
// handlers it is given: `saveHandler(text)` and `leaveHandler(text)`, which answers (directly
// or through a pending result) whether the page may close.
CommonScaffold {
    id: root
    objectName: "editorPage"
    canPop: true
    property string content
    property var saveHandler: null
    property var leaveHandler: null
    readonly property var navigator: Navigation.navigator
    readonly property alias editor: edit
    readonly property alias toolbar: toolbar

    actions: root.saveHandler ? [undoAction, redoAction, saveAction] : [undoAction, redoAction]
    onBack: root.requestLeave()

    function currentText(): string { return edit.text() }
    function requestLeave(): void {
        const handler = root.leaveHandler
        if (!handler) {
            root.navigator.popPage()
            return
        }
        const answer = handler(root.currentText())
        if (answer === true || answer === false) {
            if (answer)
                root.navigator.popPage()
            return
        }
        const pending = answer as PendingResult
        if (!pending)
            return
        const decide = function() { if (pending.value === true) root.navigator.popPage() }
        if (pending.done)
            decide()
        else
            pending.finished.connect(decide)
    }

    Component {
        id: undoAction
        IconButton {
            objectName: "undoButton"
            iconCode: 0xe68c
            iconMirrored: Application.layoutDirection === Qt.RightToLeft
            label: KitText.undo
            enabled: edit.canUndo
            onClicked: edit.undo()
        }
    }
    Component {
        id: redoAction
        IconButton {
            objectName: "redoButton"
            iconCode: 0xe512
            iconMirrored: Application.layoutDirection === Qt.RightToLeft
            label: KitText.redo
            enabled: edit.canRedo
            onClicked: edit.redo()
        }
    }
    Component {
        id: saveAction
        IconButton {
            objectName: "editorSaveButton"
            iconCode: 0xec47
            label: L10n.save
            enabled: edit.changed
            onClicked: {
                const handler = root.saveHandler
                handler(root.currentText())
            }
        }
    }

    Component.onCompleted: edit.load(root.content)

    Rectangle {
        anchors.fill: parent
        color: Theme.fixed.grey50
        RowLayout {
            anchors.fill: parent
            spacing: 0
            LineNumberGutter {
                objectName: "lineGutter"
                Layout.fillHeight: true
                Layout.preferredWidth: implicitWidth
                editor: edit
                contentY: flick.contentY
                color: Theme.fixed.editorGutter
            }
            Flickable {
                id: flick
                objectName: "editorFlick"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: Math.max(edit.contentWidth, flick.width)
                contentHeight: Math.max(edit.contentHeight, flick.height)
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: EditorScrollBar {}
                ScrollBar.horizontal: EditorScrollBar {}

                // The text area is the viewport: it stays in view and paints the part of the
                // content the Flickable has scrolled to.
                CodeEditor {
                    id: edit
                    objectName: "editorText"
                    x: flick.contentX
                    y: flick.contentY
                    width: flick.width
                    height: flick.height
                    viewX: flick.contentX
                    viewY: flick.contentY
                    fillColor: Theme.fixed.grey50
                    topPadding: 4
                    leftPadding: 4
                    rightPadding: 12
                    bottomPadding: 12
                    font.family: "monospace"
                    font.pixelSize: 14
                    color: Theme.fixed.editorText
                    selectionColor: Theme.fixed.editorSelection
                    selectedTextColor: Theme.fixed.editorText
                    focus: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: root.title
                    // The caret stays in view as it moves; the toolbar follows the selection.
                    onCursorChanged: {
                        toolbar.selectionMoved()
                        const r = edit.cursorRectangle
                        if (r.y < flick.contentY)
                            flick.contentY = r.y
                        else if (r.y + r.height > flick.contentY + flick.height)
                            flick.contentY = r.y + r.height - flick.height
                        if (r.x < flick.contentX)
                            flick.contentX = Math.max(0, r.x - edit.leftPadding)
                        else if (r.x + r.width > flick.contentX + flick.width)
                            flick.contentX = r.x + r.width - flick.width + 12
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: (point) => toolbar.openAt(point.position)
                    }
                    TapHandler {
                        acceptedDevices: PointerDevice.TouchScreen
                        onLongPressed: toolbar.openAt(point.position)
                    }
                }
            }
        }
    }

    // The context toolbar at the pointer; it closes once no text is selected any more.
    Popup {
        id: toolbar
        objectName: "editorToolbar"
        parent: edit
        // Above the navigator's layer of pushed pages, which this page may be in.
        z: 1000
        padding: 4
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        property bool firstBuild: false
        readonly property bool hasSelection: edit.selectionEnd > edit.selectionStart
        readonly property bool allSelected: edit.allSelected
        function openAt(position: point): void {
            toolbar.close()
            toolbar.firstBuild = true
            toolbar.x = position.x
            toolbar.y = Math.max(0, position.y - 48)
            toolbar.open()
        }
        // Its first build is the one it opens with; later ones follow the editor's changes.
        onOpened: toolbar.selectionMoved()
        function selectionMoved(): void {
            if (!toolbar.opened)
                return
            if (toolbar.firstBuild)
                toolbar.firstBuild = false
            else if (edit.selectionEnd <= edit.selectionStart) // read now: the bindings may follow later
                toolbar.close()
        }
        background: Rectangle {
            radius: 8
            color: Theme.surfaceContainerHigh
            border.width: 1
            border.color: Theme.toSoft(Theme.onSurface)
        }
        contentItem: Row {
            spacing: 0
            TextButton {
                objectName: "toolbarCopy"
                visible: toolbar.hasSelection
                text: L10n.copy
                onClicked: { edit.copy(); toolbar.close() }
            }
            TextButton {
                objectName: "toolbarPaste"
                text: L10n.paste
                onClicked: { edit.paste(); toolbar.close() }
            }
            TextButton {
                objectName: "toolbarCut"
                visible: toolbar.hasSelection
                text: L10n.cut
                onClicked: edit.cut()
            }
            TextButton {
                objectName: "toolbarSelectAll"
                visible: toolbar.hasSelection && !toolbar.allSelected
                text: L10n.selectAll
                onClicked: edit.selectAll()
            }
        }
    }
}
