/*
 * Keeps each context as an untyped pointer in a dynamic property of the QML engine, named after
 * the context's type, and ends the process through qFatal when a lookup finds none.
 */
#include "widgets/EngineContext.h"

#include <QQmlEngine>
#include <QVariant>

namespace orv::engine {

namespace {
QByteArray key(const char* type)
{
    return QByteArrayLiteral("orv.context.") + type;
}

const void* lookUp(const QQmlEngine* engine, const char* type, const char* who)
{
    const void* context = engine ? engine->property(key(type).constData()).value<void*>() : nullptr;
    if (!context)
        qFatal("%s was made without a %s: its engine was not handed one", who, type);
    return context;
}
} // namespace

void detail::put(QQmlEngine& engine, const char* type, const void* context)
{
    // The variant carries a plain void*, so const is dropped here and restored by lookUp's return
    // type.
    engine.setProperty(key(type).constData(), QVariant::fromValue(const_cast<void*>(context)));
}

const void* detail::find(const QObject& viewModel, const char* type)
{
    // An object that no QML engine made gives a null engine, which ends in the same qFatal.
    return lookUp(qmlEngine(&viewModel), type, viewModel.metaObject()->className());
}

const void* detail::find(const QQmlEngine& engine, const char* type, const char* who)
{
    return lookUp(&engine, type, who);
}

void missing(const QObject& viewModel, const char* service)
{
    qFatal("%s has no %s: its context was built without one", viewModel.metaObject()->className(), service);
}

} // namespace orv::engine
