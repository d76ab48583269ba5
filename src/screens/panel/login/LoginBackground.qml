import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The sign-in page's backdrop: the theme's primary colour, fading to 80 % to the right.
Rectangle {
    anchors.fill: parent
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop {
            position: 0
            color: Theme.primary
        }
        GradientStop {
            position: 1
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.8)
        }
    }
}
