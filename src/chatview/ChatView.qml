pragma ComponentBehavior: Bound
import QtQuick
import QtWebEngine
import QtWebChannel
import Orvane.ChatView

// The chat page in a web view of its own profile, with the bridge to the chat's handlers. Only
// the chat page's origin gets the setup script, the handlers' answers and capture permissions;
// the main frame never leaves that origin, and new windows the user asked for go to the
// widget's link opener.
Window {
    id: root
    flags: Qt.FramelessWindowHint
    color: "white"

    WebEngineProfile {
        id: profile
        storageName: "Chat"
        httpCacheType: WebEngineProfile.DiskHttpCache
    }
    WebChannel { id: channel }
    Component.onCompleted: channel.registerObject("chat", ChatViewLink.relay)
    Connections {
        target: ChatViewLink
        function onRunScript(script: string) { view.runJavaScript(script) }
        function onClosing() {
            profile.clearHttpCache()
            channel.deregisterObject(ChatViewLink.relay)
        }
    }

    WebEngineView {
        id: view
        objectName: "chatWebView"
        anchors.fill: parent
        profile: profile
        webChannel: channel
        url: ChatViewLink.pageUrl
        onUrlChanged: ChatViewLink.frameUrl = view.url
        onLoadingChanged: function(loadingInfo) {
            if (loadingInfo.status === WebEngineView.LoadSucceededStatus) {
                ChatViewLink.loadSucceeded(loadingInfo.url)
            } else if (loadingInfo.status === WebEngineView.LoadFailedStatus
                       && loadingInfo.errorDomain !== WebEngineView.NoErrorDomain
                       && !(loadingInfo.errorDomain === WebEngineView.InternalErrorDomain && loadingInfo.errorCode === -3)) {
                // -3: a navigation this view refused, not a failure of the chat page.
                ChatViewLink.loadFailed(loadingInfo.errorString)
            }
        }
        onNavigationRequested: function(request) {
            if (request.isMainFrame && !ChatViewLink.navigationAllowed(request.url))
                request.action = WebEngineNavigationRequest.IgnoreRequest
        }
        // Pop-ups need the user's gesture (the engine refuses the others itself), and only
        // those of a page on the chat's origin are handed on.
        settings.javascriptCanOpenWindows: false
        onNewWindowRequested: function(request) {
            ChatViewLink.openWindow(request.requestedUrl, request.userInitiated)
        }
        onFeaturePermissionRequested: function(securityOrigin, feature) {
            const capture = feature === WebEngineView.MediaAudioCapture
                          || feature === WebEngineView.MediaVideoCapture
                          || feature === WebEngineView.MediaAudioVideoCapture
            view.grantFeaturePermission(securityOrigin, feature, capture && ChatViewLink.permissionAllowed(securityOrigin))
        }
    }
}
