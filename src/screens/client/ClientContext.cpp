/*
 * Both functions end in the same check of containers, selectors and timer source; operations and
 * homes are not checked and may be null in the context returned.
 */
#include "screens/client/ClientContext.h"

#include "widgets/EngineContext.h"

namespace orv {

const ClientContext& clientContextOf(const QObject& viewModel)
{
    return checkedClientContext(engine::contextOf<ClientContext>(viewModel), viewModel);
}

const ClientContext& checkedClientContext(const ClientContext& context, const QObject& viewModel)
{
    (void)engine::required(context.providers, viewModel, "state containers");
    (void)engine::required(context.selectors, viewModel, "selectors");
    (void)engine::required(context.timers, viewModel, "timer source");
    return context;
}

} // namespace orv
