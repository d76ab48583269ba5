import QtQuick
import Orvane.Widgets.Grid

Item {
    width: 400
    height: 600
    readonly property alias grid: grid
    readonly property alias empty: empty

    Grid {
        id: grid
        width: 400
        crossAxisCount: 4
        mainAxisSpacing: 16
        crossAxisSpacing: 16

        Rectangle { objectName: "a"; implicitHeight: 40 }
        Rectangle { objectName: "b"; implicitHeight: 60; GridItem.crossAxisCellCount: 2 }
        Rectangle { objectName: "c"; GridItem.mainAxisCellCount: 1 }
        Rectangle { objectName: "wide"; implicitHeight: 10; GridItem.crossAxisCellCount: 9 }
        Repeater {
            model: 2
            delegate: Rectangle {
                required property int index
                objectName: "r" + index
                implicitHeight: 20
            }
        }
    }

    Grid {
        id: empty
        y: 300
        width: 400
        crossAxisCount: 4
        mainAxisSpacing: 16
    }
}
