import QtQuick
import Qt5Compat.GraphicalEffects
import Orvane.Widgets

// What lies under a layer, blurred with sigma 5: the page and the surfaces of the open layers
// under it, each as it stood when the layer opened, so a sheet under a dialog is blurred as the
// page beside it. Made only while it is drawn: the effect sets up a GL context of its own when it
// is created, and the software renderer does not draw it.
Item {
    id: backdrop
    objectName: "layerBackdrop"
    // The layer it lies under, and the page under every layer (none: no blur).
    required property Item owner
    property Item page: null
    anchors.fill: parent
    visible: backdrop.page !== null
    // Layers are reached by their properties at run time; their types are the callers'.
    function _surfaceOf(layer: var): Item { return layer.surface ?? null }

    Loader {
        anchors.fill: parent
        active: backdrop.page !== null && backdrop.GraphicsInfo.api !== GraphicsInfo.Software
        sourceComponent: Item {
            Piece { source: backdrop.page }
            Repeater {
                model: backdrop.LayerStack.stack ? backdrop.LayerStack.stack.below(backdrop.owner) : []
                delegate: Piece {
                    required property var modelData
                    source: backdrop._surfaceOf(modelData)
                }
            }
        }
    }

    component Piece: Item {
        id: piece
        required property Item source
        Component.onCompleted: {
            if (!piece.source)
                return
            const at = backdrop.mapFromItem(piece.source, 0, 0)
            piece.x = at.x
            piece.y = at.y
            piece.width = piece.source.width
            piece.height = piece.source.height
        }
        ShaderEffectSource { id: snapshot; anchors.fill: parent; sourceItem: piece.source; live: false; visible: false }
        GaussianBlur {
            anchors.fill: parent
            source: snapshot
            deviation: 5
            radius: 12
            samples: 25
        }
    }
}
