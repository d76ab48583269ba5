pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtMultimedia
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client

// The QR scanner: the camera fills the page and is read inside the square window; outside it
// the page is darkened. Close, the torch and the gallery sit over it. Without a camera the
// page says so and points to the gallery. The first code read closes the page once.
Item {
    id: root
    objectName: "scanPage"
    readonly property var navigator: Navigation.navigator
    readonly property alias model: scanner
    readonly property rect scanWindow: scanner.scanWindow

    ScanModel {
        id: scanner
        pageSize: Qt.size(root.width, root.height)
        onCloseRequested: (result, hasResult) => {
            if (!root.navigator)
                return
            if (hasResult)
                root.navigator.popWith(result)
            else
                root.navigator.popPage()
        }
    }
    Component.onCompleted: {
        scanner.videoSink = preview.videoSink
        scanner.start()
    }
    Component.onDestruction: scanner.dispose()

    Rectangle { anchors.fill: parent; color: "black" }
    VideoOutput {
        id: preview
        objectName: "scanPreview"
        anchors.fill: parent
        visible: scanner.hasCamera
        fillMode: VideoOutput.PreserveAspectCrop
    }
    ScannerOverlay {
        anchors.fill: parent
        visible: scanner.hasCamera
        scanWindow: root.scanWindow
    }

    // No camera: a crossed-out camera, what is missing and where to go instead.
    Column {
        objectName: "noCameraState"
        visible: !scanner.hasCamera
        anchors.centerIn: parent
        width: Math.min(root.width - 48, 360)
        spacing: 12
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            Accessible.role: Accessible.Graphic
            Accessible.name: L10n.noCamera
            MaterialIcon { anchors.centerIn: parent; code: 0xe4b7; size: 64; color: Theme.fixed.white70 }
            Rectangle {
                anchors.centerIn: parent
                width: 84
                height: 5
                radius: 2.5
                rotation: 45
                color: Theme.fixed.white70
                border.width: 1.5
                border.color: "black"
            }
        }
        Text {
            objectName: "noCameraTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: L10n.noCamera
            textFormat: Text.PlainText
            font: Theme.titleMedium
            color: "white"
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "noCameraHint"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: L10n.noCameraDesc
            textFormat: Text.PlainText
            font: Theme.bodyMedium
            color: Theme.fixed.white70
            wrapMode: Text.Wrap
        }
    }

    // A transparent bar: close at the left, the torch at the right.
    Item {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        IconButton {
            objectName: "scanCloseButton"
            anchors { left: parent.left; leftMargin: 4; verticalCenter: parent.verticalCenter }
            iconCode: 0xe16a
            iconColor: "white"
            label: KitText.close
            onClicked: scanner.close()
        }
        AbstractButton {
            id: torch
            objectName: "torchButton"
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            implicitWidth: 40
            implicitHeight: 40
            enabled: scanner.torchState !== ScanModel.Unavailable
            Accessible.role: Accessible.Button
            Accessible.name: KitText.torch
            onClicked: scanner.toggleTorch()
            readonly property int iconCode: scanner.torchState === ScanModel.Auto ? 0xe291
                                          : scanner.torchState === ScanModel.On ? 0xe293 : 0xe292
            background: Rectangle {
                objectName: "torchBackground"
                radius: 20
                color: scanner.torchState === ScanModel.Auto || scanner.torchState === ScanModel.On ? "orange"
                     : scanner.torchState === ScanModel.Off ? Theme.fixed.black12 : "transparent"
            }
            contentItem: Item {
                MaterialIcon {
                    anchors.centerIn: parent
                    code: torch.iconCode
                    color: torch.enabled ? "white" : Theme.fixed.white38
                }
            }
        }
    }

    AbstractButton {
        objectName: "galleryButton"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 32 }
        padding: 16
        Accessible.role: Accessible.Button
        Accessible.name: L10n.qrcode
        onClicked: scanner.pickFromGallery()
        background: Rectangle { radius: height / 2; color: "grey" }
        contentItem: MaterialIcon { code: 0xe4b7; size: 32; color: "white" }
    }
}
