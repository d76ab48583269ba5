pragma ComponentBehavior: Bound
import QtQuick
import QtWebEngine
import QtWebChannel

// The chat page in a web view of its own profile, with the bridge to the chat's handlers. Only
// the chat page's origin gets the setup script, the handlers' answers and capture permissions;
// the main frame never leaves that origin, and new windows open in the system's browser.
Item {
    id: root
    // The chat widget's model (ChatWidgetModel).
    required property var model
    // False drops the web view; true makes a new one that loads the chat page from the start.
    property bool active: true

    WebEngineProfile {
        id: profile
        storageName: "Chat"
        httpCacheType: WebEngineProfile.DiskHttpCache
    }
    WebChannel { id: channel }
    Component.onCompleted: channel.registerObject("chat", root.model.bridge)
    Component.onDestruction: {
        profile.clearHttpCache()
        channel.deregisterObject(root.model.bridge)
    }

    // One web view while active; a repeater rather than a loader keeps the view's bindings to
    // this file's ids.
    Repeater {
        model: root.active ? 1 : 0
        delegate: WebEngineView {
            id: view
            objectName: "chatWebView"
            width: root.width
            height: root.height
            profile: profile
            webChannel: channel
            url: root.model.pageUrl
            onUrlChanged: root.model.frameUrl = view.url
            onLoadingChanged: function(loadingInfo) {
                if (loadingInfo.status === WebEngineView.LoadSucceededStatus) {
                    const setup = root.model.loadStopped(loadingInfo.url)
                    if (setup.length > 0)
                        view.runJavaScript(root.model.bridgeScript + setup)
                } else if (loadingInfo.status === WebEngineView.LoadFailedStatus
                           && loadingInfo.errorDomain !== WebEngineView.NoErrorDomain
                           && !(loadingInfo.errorDomain === WebEngineView.InternalErrorDomain && loadingInfo.errorCode === -3)) {
                    // -3: a navigation this view refused, not a failure of the chat page.
                    root.model.loadFailed(loadingInfo.errorString)
                }
            }
            onNavigationRequested: function(request) {
                if (request.isMainFrame && !root.model.navigationAllowed(request.url))
                    request.action = WebEngineNavigationRequest.IgnoreRequest
            }
            onNewWindowRequested: function(request) {
                root.model.openWindow(request.requestedUrl)
            }
            onFeaturePermissionRequested: function(securityOrigin, feature) {
                const capture = feature === WebEngineView.MediaAudioCapture
                              || feature === WebEngineView.MediaVideoCapture
                              || feature === WebEngineView.MediaAudioVideoCapture
                view.grantFeaturePermission(securityOrigin, feature, capture && root.model.permissionAllowed(securityOrigin))
            }
        }
    }
}
