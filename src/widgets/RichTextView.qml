import QtQuick
import Orvane.Widgets

// HTML or Markdown drawn by Qt's text document. Pictures load only from http and https, nothing
// runs, and an activated link goes to `linkHandler`, or else to Navigation's linkHandler, or
// else to the one link opener; `linkActivated` is emitted as well. `format` is "html",
// "markdown" or "auto" (HTML when the text holds a tag, else Markdown).
Text {
    id: root
    property string markup
    property string format: "auto"
    property string styleSheet
    property var linkHandler: null
    readonly property bool html: root.format === "html" || (root.format === "auto" && RichText.isHtml(root.markup))

    text: root.html ? RichText.fromHtml(root.markup, root.styleSheet) : RichText.fromMarkdown(root.markup)
    textFormat: Text.RichText
    wrapMode: Text.Wrap
    font: Theme.bodyMedium
    color: Theme.onSurface
    linkColor: Theme.primary
    Accessible.role: Accessible.StaticText
    Accessible.name: RichText.plainText(root.text)

    onLinkActivated: (link) => {
        const handler = root.linkHandler ? root.linkHandler : Navigation.linkHandler
        if (handler)
            handler(link)
        else
            LinkOpener.open(link, true)
    }
    HoverHandler {
        cursorShape: root.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
