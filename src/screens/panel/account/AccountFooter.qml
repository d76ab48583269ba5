import QtQuick
import Orvane.Widgets
import Orvane.Screens.Panel

// The line under an account form: a grey question and the text button that goes back to the
// sign-in page, centred, wrapping onto two lines when the card is too narrow.
Item {
    id: root
    property string question
    property string linkText
    signal linkClicked
    readonly property bool fits: questionText.implicitWidth + grid.columnSpacing + link.implicitWidth <= root.width
    implicitHeight: grid.implicitHeight

    // One centred line when both fit, else two centred lines.
    Grid {
        id: grid
        anchors.horizontalCenter: parent.horizontalCenter
        columns: root.fits ? 2 : 1
        columnSpacing: 4
        horizontalItemAlignment: Grid.AlignHCenter
        verticalItemAlignment: Grid.AlignVCenter
        Text {
            id: questionText
            width: Math.min(implicitWidth, root.width)
            text: root.question
            textFormat: Text.PlainText
            color: Theme.fixed.grey600
            font.pixelSize: 14
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        LoginLinkButton {
            id: link
            objectName: "backToLoginLink"
            text: root.linkText
            onClicked: root.linkClicked()
        }
    }
}
