/*
 * Picks, on each call, the injected service or else the process-wide one; the choice is not
 * stored, so a member set later takes effect at the next call.
 */
#include "screens/panel/support/SupportDeps.h"

#include "app/PagePorts.h"
#include "services/ApiService.h"
#include "widgets/Dialogs.h"

namespace orv {

ApiService& SupportDeps::apiOrDefault() const
{
    return api ? *api : apiService();
}

PagePorts* SupportDeps::portsOrDefault() const
{
    return ports ? ports : PagePorts::current();
}

DialogPresenter& SupportDeps::dialogsOrDefault() const
{
    return dialogs ? *dialogs : *Dialogs::instance();
}

TimerSource& SupportDeps::timersOrDefault() const
{
    return timers ? *timers : TimerSource::current();
}

} // namespace orv
