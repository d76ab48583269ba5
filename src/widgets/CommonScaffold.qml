pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets

// The frame of every full page: a 56-pixel app bar with title, leading button and actions, a
// loading bar along its bottom edge, an optional search mode, deletable keyword chips above the
// body, a floating button and an optional bottom or side navigation bar. Pages hand their own
// actions, search handler, keyword handler and floating button to the scaffold. It is a focus
// scope: a control of the page that disables itself while it works hands the keys back to the
// page, whose Escape still goes back.
FocusScope {
    id: root

    required property string title
    default property alias body: bodyHolder.data
    property Component leading: null
    property list<Component> actions
    // Actions of the frame that hosts the page (a sheet's close button): always shown last,
    // whatever the page installs.
    property list<Component> hostActions
    readonly property bool isCommonScaffold: true
    property bool automaticallyImplyLeading: true
    property bool canPop: false
    property Component bottomNavigationBar: null
    property Component sideNavigationBar: null

    // Page-specific state, cleared by a change of title.
    property list<Component> pageActions
    property var onSearch: null
    property bool searching: false
    // Leaving search hands the keys back to the page, so its Escape goes back again: the hidden
    // field would keep them.
    onSearchingChanged: {
        if (root.searching)
            searchField.forceActiveFocus()
        else if (searchField.activeFocus) {
            // Out of the scope's focus first, or the scope would hand the keys straight back.
            searchField.focus = false
            root.forceActiveFocus()
        }
    }
    property list<string> keywords
    property var onKeywordsUpdate: null
    property Component floatingActionButton: null
    readonly property string searchText: searchField.text

    // Overlapping runs keep the bar on until the last one ends. Runs started outside QML (the
    // controller's, on the home scaffold) are counted by their owner and bound in here.
    property int loadingCount: 0
    property int externalLoadingCount: 0
    readonly property bool loading: root.loadingCount + root.externalLoadingCount > 0

    signal back()

    function setActions(list: list<Component>): void { root.pageActions = list }
    function setSearchHandler(handler: var): void {
        root.onSearch = handler
        if (!handler)
            root.searching = false
    }
    function setFloatingActionButton(button: Component): void {
        if (root.floatingActionButton !== button)
            root.floatingActionButton = button
    }
    function addKeyword(keyword: string): void {
        if (root.keywords.indexOf(keyword) >= 0)
            return
        const next = Array.from(root.keywords)
        next.push(keyword)
        root.keywords = next
    }
    function deleteKeyword(keyword: string): void {
        const at = root.keywords.indexOf(keyword)
        if (at < 0)
            return
        const next = Array.from(root.keywords)
        next.splice(at, 1)
        root.keywords = next
    }

    // Runs an action (a function returning a value or a promise) with the loading bar on. A
    // failure is shown in a message dialog titled `title` or the catalog's tip and yields null.
    function loadingRun(action: var, title: string): var {
        root.loadingCount += 1
        return Promise.resolve().then(function() { return action() }).then(function(value) {
            root.loadingCount -= 1
            return value
        }, function(error) {
            root.loadingCount -= 1
            const text = (error instanceof Error) ? error.message : String(error)
            Dialogs.showMessage(title && title.length > 0 ? title : L10n.tip, text, "")
            return null
        })
    }

    function _callSearch(text: string): void {
        const handler = root.onSearch
        if (handler)
            handler(text)
    }
    function _handleClearInput(): void {
        searchField.text = ""
        root._callSearch("")
    }
    function _handleClear(): void {
        if (searchField.text.length > 0)
            root._handleClearInput()
        else
            root.searching = false
    }
    function _handleExitSearching(): void {
        root._handleClearInput()
        root.searching = false
    }
    // A back press while searching leaves search mode instead of leaving the page.
    function handleBack(): bool {
        if (!root.searching)
            return false
        root._handleExitSearching()
        return true
    }

    property string _lastTitle: root.title
    onTitleChanged: {
        if (root.title === root._lastTitle)
            return
        root._lastTitle = root.title
        root.pageActions = []
        root.onSearch = null
        root.searching = false
        root.floatingActionButton = null
        searchField.text = ""
        root.keywords = []
        root.onKeywordsUpdate = null
    }
    // After the frame in which the chips were built, the page hears the whole list.
    onKeywordsChanged: keywordReport.restart()
    Component.onCompleted: keywordReport.restart()
    Timer { id: keywordReport; interval: 0; onTriggered: root._reportKeywords() }
    function _reportKeywords(): void {
        const handler = root.onKeywordsUpdate
        if (handler)
            handler(Array.from(root.keywords))
    }

    // Escape goes back as the back button does: out of search first, then off a page that can
    // be left.
    Keys.onEscapePressed: (event) => { event.accepted = root.handleBack() || root._escapeBack() }
    function _escapeBack(): bool {
        if (!root.automaticallyImplyLeading || !root.canPop)
            return false
        root.back()
        return true
    }
    Keys.onBackPressed: (event) => { event.accepted = root.handleBack() }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        KitLoader {
            Layout.fillHeight: true
            sourceComponent: root.sideNavigationBar
            visible: root.sideNavigationBar !== null
        }
        Rectangle {
            id: frame
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.surface

            Item {
                id: appBar
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: 56

                FadeBox {
                    anchors.fill: parent
                    contentKey: root.searching ? "search" : "normal"
                    content: root.searching ? searchBar : normalBar
                }
                // An indeterminate bar along the bottom edge of the app bar.
                Rectangle {
                    id: loadingBar
                    objectName: "loadingBar"
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                    visible: root.loading
                    height: 4
                    clip: true
                    color: Theme.toSoft(Theme.primary)
                    Accessible.role: Accessible.ProgressBar
                    Accessible.name: L10n.loading
                    Rectangle {
                        id: runner
                        width: loadingBar.width / 3
                        height: loadingBar.height
                        color: Theme.primary
                        NumberAnimation on x {
                            from: -runner.width; to: loadingBar.width; duration: 1200
                            loops: Animation.Infinite; running: loadingBar.visible
                        }
                    }
                }
            }

            ColumnLayout {
                anchors { left: parent.left; right: parent.right; top: appBar.bottom; bottom: bottomBar.top }
                spacing: 0
                Flow {
                    id: keywordArea
                    objectName: "keywordArea"
                    Layout.fillWidth: true
                    Layout.margins: root.keywords.length > 0 ? 16 : 0
                    visible: root.keywords.length > 0
                    spacing: 8
                    Repeater {
                        model: root.keywords
                        delegate: CommonChip {
                            id: chip
                            required property string modelData
                            label: chip.modelData
                            chipType: CommonChip.Delete
                            onTriggered: root.deleteKeyword(chip.modelData)
                        }
                    }
                }
                Item {
                    id: bodyHolder
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                }
            }

            KitLoader {
                id: bottomBar
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                sourceComponent: root.bottomNavigationBar
                height: bottomBar.implicitHeight
            }

            FadeScaleBox {
                objectName: "fabSlot"
                anchors { right: parent.right; bottom: bottomBar.top; margins: 16 }
                content: root.floatingActionButton
            }
        }
    }

    Component {
        id: normalBar
        RowLayout {
            spacing: 0
            Item { Layout.preferredWidth: 4 }
            KitLoader {
                sourceComponent: root.leading !== null ? root.leading
                               : (root.automaticallyImplyLeading && root.canPop ? backButton : null)
                visible: item !== null
            }
            // Cut in a narrow side sheet, the title shows whole in a tooltip.
            TooltipText {
                objectName: "scaffoldTitle"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                text: root.title
                font: Theme.titleLarge
                color: Theme.onSurface
                Accessible.role: Accessible.Heading
                Accessible.name: root.title
            }
            IconButton {
                objectName: "searchButton"
                visible: root.onSearch !== null
                iconCode: 0xe567
                label: L10n.search
                onClicked: root.searching = true
            }
            Repeater {
                model: root.pageActions.length > 0 ? root.pageActions : root.actions
                delegate: KitLoader {
                    required property Component modelData
                    Layout.leftMargin: 4
                    sourceComponent: modelData
                }
            }
            Repeater {
                model: root.hostActions
                delegate: KitLoader {
                    required property Component modelData
                    Layout.leftMargin: 4
                    sourceComponent: modelData
                }
            }
            Item { Layout.preferredWidth: 8 }
        }
    }
    Component {
        id: backButton
        IconButton {
            objectName: "backButton"
            iconCode: 0xe092
            label: KitText.back
            iconMirrored: Application.layoutDirection === Qt.RightToLeft
            onClicked: root.back()
        }
    }
    Component {
        id: searchBar
        Rectangle {
            color: Theme.dark ? "#FF212121" : "#FFFFFFFF"
            RowLayout {
                anchors.fill: parent
                spacing: 0
                Item { Layout.preferredWidth: 4 }
                IconButton {
                    objectName: "exitSearchButton"
                    iconCode: 0xe092
                    iconColor: "#FF9E9E9E"
                    label: KitText.back
                    iconMirrored: Application.layoutDirection === Qt.RightToLeft
                    onClicked: root._handleExitSearching()
                }
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
                IconButton {
                    objectName: "clearSearchButton"
                    iconCode: 0xe16a
                    iconColor: "#FF9E9E9E"
                    label: L10n.cancel
                    onClicked: root._handleClear()
                }
                Item { Layout.preferredWidth: 8 }
            }
        }
    }

    // Over the search bar, between its back and clear buttons. It stays in the app bar rather
    // than moving into each made bar: the bar's fade may make a second bar for the fading side.
    TextField {
        id: searchField
        objectName: "searchField"
        parent: appBar
        visible: root.searching
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: parent.bottom }
        anchors.leftMargin: 4 + 40 + 12
        anchors.rightMargin: 40 + 8
        placeholderText: L10n.search
        font: Theme.titleLarge
        color: Theme.onSurface
        placeholderTextColor: Theme.onSurfaceVariant
        background: null
        verticalAlignment: TextInput.AlignVCenter
        Accessible.role: Accessible.EditableText
        Accessible.name: L10n.search
        onTextEdited: root._callSearch(searchField.text)
        Keys.onEscapePressed: root._handleExitSearching()
    }
}
