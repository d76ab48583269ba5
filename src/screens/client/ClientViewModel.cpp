/*
 * Stores the checked context before follow() runs, since following reads the state through it.
 */
#include "screens/client/ClientViewModel.h"

namespace orv {

ClientViewModel::ClientViewModel(const ClientContext& context, QObject* parent)
    : QObject(parent)
    , m_context(&checkedClientContext(context, *this))
{
}

void ClientViewModel::classBegin()
{
    m_context = &clientContextOf(*this);
    follow();
}

} // namespace orv
