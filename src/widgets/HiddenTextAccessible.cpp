/*
 * Gives text inputs that hide their text an accessibility node that reports mask characters in its
 * place. maskPasswordFields installs the factory, which watches a text input's echo mode and makes
 * a HiddenTextNode for it unless the mode is normal. The node stores no text: its queries read the
 * item's current properties, and both text() forms build their value through masked(). When an
 * input starts or stops hiding its text, ModeWatch deletes the node Qt has cached, so that the
 * next query asks the factories again.
 */
#include "widgets/HiddenTextAccessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace orv::a11y {

namespace {

// TextInput.EchoMode
constexpr int kNormal = 0;
// In this mode even the length is withheld: characters() gives 0 and masked() an empty string.
constexpr int kNoEcho = 1;

int echoModeOf(const QObject* input)
{
    return input->property("echoMode").toInt();
}

// The Accessible attached object QML gives an item (its name and description).
QObject* attachedOf(const QObject* item)
{
    // The attached object is a child of its item, and is matched by class name because its type
    // belongs to Qt Quick's private headers.
    for (QObject* child : item->children())
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    return nullptr;
}

class HiddenTextNode : public QAccessibleObject, public QAccessibleTextInterface {
public:
    explicit HiddenTextNode(QQuickItem* input)
        : QAccessibleObject(input)
    {
    }

    // The cast holds because the constructor takes a QQuickItem. object() turns null once the item
    // is destroyed, and the other methods here use the item unchecked, so they need a live one.
    QQuickItem* input() const { return static_cast<QQuickItem*>(object()); }

    // One mask character for each of `length`, none where nothing is echoed.
    QString masked(qsizetype length) const
    {
        if (echoModeOf(input()) == kNoEcho)
            return {};
        const QString mask = input()->property("passwordCharacter").toString();
        // A longer passwordCharacter counts with its first character alone, so that one mask
        // character stands for one position and offsets stay aligned.
        return QString(length, mask.isEmpty() ? QChar(0x2022) : mask.front());
    }

    QAccessibleInterface* parent() const override
    {
        QQuickWindow* window = input()->window();
        QQuickItem* content = window ? window->contentItem() : nullptr;
        // Climbs to the nearest ancestor with a node of its own, passing over plain layout items.
        // The content item stands for the window, so the window's node is the answer there; an
        // input outside a window can end with none.
        for (QQuickItem* item = input()->parentItem(); item; item = item->parentItem()) {
            if (item == content)
                return QAccessible::queryAccessibleInterface(window);
            if (QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item))
                return node;
        }
        return nullptr;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QWindow* window() const override { return input()->window(); }

    QString text(QAccessible::Text kind) const override
    {
        const QObject* attached = attachedOf(input());
        switch (kind) {
        case QAccessible::Name:
            return attached ? attached->property("name").toString() : QString();
        case QAccessible::Description:
            return attached ? attached->property("description").toString() : QString();
        case QAccessible::Value:
            return masked(characters());
        default:
            return {};
        }
    }
    // Does nothing, so the input's text cannot be replaced through this call.
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        QQuickItem* item = input();
        const QQuickWindow* window = item->window();
        // Set without a check, as the factory makes this node for hiding modes and ModeWatch drops
        // it when the mode becomes normal.
        state.passwordEdit = true;
        state.focusable = true;
        state.focused = item->hasActiveFocus();
        state.readOnly = item->property("readOnly").toBool();
        state.editable = !state.readOnly;
        state.disabled = !item->isEnabled();
        state.invisible = !item->isVisible() || !window || !window->isVisible();
        // A missing window already counts as invisible, so window is not null inside this branch.
        if (!state.invisible) {
            const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            state.offscreen = !scene.intersects(QRectF(QPointF(0, 0), window->size()));
        }
        return state;
    }
    QRect rect() const override
    {
        QQuickItem* item = input();
        const QQuickWindow* window = item->window();
        if (!window)
            return {};
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // The position goes from item to scene to screen coordinates; the size is that of the
        // item's bounding box in the scene, with scaling included.
        return QRect(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the text interface is the second base, so its address differs from
        // that of the object, and a bare this would hand the caller the wrong one through void*.
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
    }

    // The text interface, over the mask.
    int characters() const { return echoModeOf(input()) == kNoEcho ? 0 : input()->property("length").toInt(); }
    // Limits an offset from a client or the item to the reported length: with 5 characters, -1
    // becomes 0 and 9 becomes 5. Under kNoEcho the result is 0 for any offset, so cursor and
    // selection positions do not give the length away.
    int clamped(int offset) const { return std::clamp(offset, 0, characters()); }
    void selection(int index, int* start, int* end) const override
    {
        const int from = clamped(input()->property("selectionStart").toInt());
        const int to = clamped(input()->property("selectionEnd").toInt());
        // The input has a single selection, at index 0; other indexes and an empty selection
        // report 0 to 0.
        const bool any = index == 0 && from != to;
        *start = any ? from : 0;
        *end = any ? to : 0;
    }
    int selectionCount() const override
    {
        return input()->property("selectionStart").toInt() != input()->property("selectionEnd").toInt() ? 1 : 0;
    }
    // With a single selection to hold, adding one replaces the current one.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { QMetaObject::invokeMethod(input(), "deselect"); }
    void setSelection(int, int start, int end) override
    {
        QMetaObject::invokeMethod(input(), "select", Q_ARG(int, clamped(start)), Q_ARG(int, clamped(end)));
    }
    int cursorPosition() const override { return clamped(input()->property("cursorPosition").toInt()); }
    void setCursorPosition(int position) override { input()->setProperty("cursorPosition", clamped(position)); }
    QString text(int start, int end) const override
    {
        const int from = clamped(start);
        // With 6 characters, 2 to 9 gives four mask characters; a reversed range such as 5 to 2
        // gives an empty string.
        return masked(std::max(0, clamped(end) - from));
    }
    int characterCount() const override { return characters(); }
    QRect characterRect(int offset) const override
    {
        // Stays an empty rectangle if the call on the item fails.
        QRectF at;
        QMetaObject::invokeMethod(input(), "positionToRectangle", Q_RETURN_ARG(QRectF, at), Q_ARG(int, clamped(offset)));
        const QQuickWindow* window = input()->window();
        if (!window)
            return {};
        const QRectF scene = input()->mapRectToScene(at);
        return QRect(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QQuickWindow* window = input()->window();
        if (!window)
            return -1;
        // The reverse of characterRect's mapping: screen to window to item.
        const QPointF local = input()->mapFromScene(window->mapFromGlobal(point));
        int at = -1;
        QMetaObject::invokeMethod(input(), "positionAt", Q_RETURN_ARG(int, at), Q_ARG(qreal, local.x()), Q_ARG(qreal, local.y()));
        return at;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = offset;
        *end = offset;
        // An empty range at the offset, with no attributes, tells the client that there is no
        // formatting to read.
        return {};
    }
};

// Hands an input to the other node when it starts or stops hiding its text: the next query
// makes the node its mode needs.
class ModeWatch : public QObject {
    Q_OBJECT
public:
    static ModeWatch* instance()
    {
        static ModeWatch* watch = new ModeWatch;
        return watch;
    }
    void watch(QObject* input)
    {
        // Connected by signature text because QQuickTextInput is a private type; a text that does
        // not match fails at run time with a warning, not at compile time. The factory can run
        // again for the same input after its node is deleted, and UniqueConnection keeps that from
        // stacking up calls to modeChanged.
        connect(input, SIGNAL(echoModeChanged(QQuickTextInput::EchoMode)), this, SLOT(modeChanged()), Qt::UniqueConnection);
    }

private slots:
    void modeChanged()
    {
        QObject* input = sender();
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(input);
        const bool ours = dynamic_cast<HiddenTextNode*>(node) != nullptr;
        // Deletes the node when its kind no longer suits the mode: ours in normal mode, or another
        // while text is hidden. A change between two hiding modes keeps the node, which reads the
        // mode afresh.
        if (node && ours == (echoModeOf(input) == kNormal))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(node));
    }
};

// Asked once for each class of an object's chain: answered at the text input's own level, so
// that nothing else is looked at for the other classes and items.
QAccessibleInterface* hiddenTextFactory(const QString& classname, QObject* object)
{
    if (!object || classname != QLatin1StringView("QQuickTextInput"))
        return nullptr;
    // Comes before the mode is looked at, since an input that shows its text now may start hiding
    // it later.
    ModeWatch::instance()->watch(object);
    return echoModeOf(object) == kNormal ? nullptr : new HiddenTextNode(static_cast<QQuickItem*>(object));
}

} // namespace

// Call it before accessibility clients query the inputs: Qt caches a node per object, so an input
// that already has one keeps it and is not watched.
void maskPasswordFields()
{
    // Factories are asked class by class from an object's own down: Qt Quick's answers for an
    // item at its QQuickItem base, this one at the first, whichever was installed first.
    QAccessible::installFactory(&hiddenTextFactory);
}

} // namespace orv::a11y

#include "HiddenTextAccessible.moc"
