pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client

// The stored profiles as a grid of cards (one column per 350 of width). While current it puts
// "update all" and "sort" into the app bar and the add button as its floating button.
Item {
    id: root
    objectName: "profilesFragment"

    // The home scaffold; the page installs nothing without it.
    property CommonScaffold scaffold: null
    // Whether the home shows this page now; each change to true installs the actions again.
    property bool current: true
    readonly property alias model: profiles

    ProfilesModel { id: profiles }
    Component.onCompleted: {
        profiles.start()
        if (root.current)
            root.initPageState()
    }
    Component.onDestruction: profiles.dispose()
    onCurrentChanged: if (root.current) root.initPageState()

    function initPageState(): void { install.restart() }
    Timer {
        id: install
        interval: 0
        onTriggered: {
            if (!root.scaffold)
                return
            root.scaffold.setActions([updateAllAction, sortAction])
            root.scaffold.setFloatingActionButton(addButton)
            root.scaffold.setSearchHandler(null)
            root.scaffold.onKeywordsUpdate = null
        }
    }
    function openSort(): void {
        Navigation.showSheet(sortSheet, L10n.profilesSort, 0)
    }
    function openAdd(): void {
        Navigation.showExtendPage(root, addPage, L10n.add + L10n.profile, 0, true, false)
    }
    // The form reads the id once, when it is made.
    property string _editId
    function openEdit(profileId: string): void {
        root._editId = profileId
        Navigation.showExtendPage(root, editPage, L10n.edit + L10n.profile, 0, true, false)
    }

    Component {
        id: updateAllAction
        IconButton {
            objectName: "updateAllButton"
            iconCode: 0xe62f
            label: L10n.sync
            onClicked: profiles.updateAll()
        }
    }
    Component {
        id: sortAction
        IconButton {
            objectName: "sortButton"
            iconCode: 0xe5d2
            iconSize: 26
            iconMirrored: Application.layoutDirection === Qt.RightToLeft
            label: L10n.profilesSort
            onClicked: root.openSort()
        }
    }
    Component {
        id: addButton
        ProfileFab {
            objectName: "addProfileButton"
            iconCode: 0xe047
            label: L10n.add + L10n.profile
            onClicked: root.openAdd()
        }
    }
    Component {
        id: sortSheet
        ReorderableProfiles {
            implicitHeight: 400
            items: profiles.sortItems()
            onConfirmed: (ids) => profiles.applyOrder(ids)
        }
    }
    Component {
        id: addPage
        AddProfile {}
    }
    Component {
        id: editPage
        EditProfile { Component.onCompleted: profileId = root._editId }
    }

    NullStatus {
        anchors.centerIn: parent
        visible: profiles.empty
        label: L10n.nullProfileDesc
    }

    Flickable {
        id: scroller
        objectName: "profilesScroller"
        anchors.fill: parent
        visible: !profiles.empty
        contentWidth: width
        contentHeight: grid.height + 16 + 88
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Grid {
            id: grid
            objectName: "profilesGrid"
            x: 16
            y: 16
            width: scroller.width - 32
            columns: profiles.columns
            rowSpacing: 16
            columnSpacing: 16
            readonly property real cellWidth: (grid.width - (profiles.columns - 1) * 16) / profiles.columns
            Repeater {
                model: profiles.rows
                delegate: ProfileItem {
                    width: grid.cellWidth
                    onSelect: (id) => profiles.select(id)
                    onEdit: (id) => root.openEdit(id)
                    onSync: (id) => profiles.sync(id)
                    onExportFile: (id) => profiles.exportFile(id)
                    onRemove: (id) => profiles.remove(id)
                }
            }
        }
        ScrollBar.vertical: CommonScrollBar {}
    }
}
