import QtQuick
import Orvane.Widgets.Grid

Item {
    id: page
    width: 400
    height: 600
    readonly property alias container: container

    OpenContainer {
        id: container
        x: 20
        y: 100
        width: 200
        height: 50
        navigator: page
        closedBuilder: Rectangle {
            property int taps: 0
            color: "#cccccc"
        }
        openBuilder: Rectangle {
            objectName: "openPage"
            color: "#eeeeee"
        }
    }
}
