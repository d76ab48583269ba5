#pragma once

// The services an engine's view-models are built over. Whoever builds the engine (the
// composition, or a test over its own fakes) hands each context to it before anything is
// loaded; a view-model that QML creates reads its context from the engine that made it, in
// classBegin(). A context the engine was not handed is a fault of the wiring: it stops the
// process with a message naming the context and the view-model, never a quiet default.
//
//   engine::provide(engine, pageContext);               // the composition
//   m_context = engine::contextOf<PageContext>(this);   // a view-model's classBegin()

#include <QMetaType>

class QObject;
class QQmlEngine;

namespace orv::engine {

namespace detail {
void put(QQmlEngine& engine, const char* type, const void* context);
const void* find(const QObject& viewModel, const char* type);
const void* find(const QQmlEngine& engine, const char* type, const char* who);
} // namespace detail

// Stops the process: `viewModel` was built without `service`.
[[noreturn]] void missing(const QObject& viewModel, const char* service);

// The context stays the caller's and must outlive every view-model of the engine.
template <class Context> void provide(QQmlEngine& engine, const Context& context)
{
    detail::put(engine, QMetaType::fromType<Context>().name(), &context);
}
template <class Context> void provide(QQmlEngine& engine, const Context&& context) = delete;

template <class Context> const Context& contextOf(const QObject& viewModel)
{
    return *static_cast<const Context*>(detail::find(viewModel, QMetaType::fromType<Context>().name()));
}

// The context of `engine` itself, for an object the engine makes (a QML singleton, `who`).
template <class Context> const Context& contextOf(const QQmlEngine& engine, const char* who)
{
    return *static_cast<const Context*>(detail::find(engine, QMetaType::fromType<Context>().name(), who));
}

// A service of a context that the view-model needs; none stops the process, naming it.
template <class Service> Service& required(Service* service, const QObject& viewModel, const char* what)
{
    if (!service)
        missing(viewModel, what);
    return *service;
}

} // namespace orv::engine
