/*
 * Carries a change through the selectors computed from it. notifyChanged marks the selectors
 * downstream that already hold a value as stale and queues them, then tells its own watchers; when
 * the outermost batch ends, flush settles the queue from the lowest rank up and announces the
 * values that differ. The queue, the batch count and the creation counter sit in one static
 * without a lock, so containers and selectors must stay on one thread.
 */
#include "app/StateContainer.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace orv {

namespace {

// The selectors waiting to settle, lowest rank first, then in the order they were made.
struct Queued {
    int rank;
    quint64 order;
    SelectorBase* selector;
    bool operator<(const Queued& other) const { return std::tie(rank, order) < std::tie(other.rank, other.order); }
};

struct Propagation {
    std::set<Queued> queue;
    int batches = 0;
    quint64 made = 0;
};

Propagation& propagation()
{
    static Propagation state; // the interface thread's: containers and selectors live there
    return state;
}

} // namespace

Observable::~Observable()
{
    for (SelectorBase* dependent : m_dependents)
        dependent->forgetInput(this);
}

void Observable::notifyChanged()
{
    const SelectorBase::Batch batch;
    SelectorBase::markStale(*this);
    emit changed();
}

SelectorBase::Batch::Batch()
{
    ++propagation().batches;
}

SelectorBase::Batch::~Batch()
{
    Propagation& state = propagation();
    // Flushing while the count is still 1 keeps this batch open: a watcher that changes a
    // container during the flush raises it to 2, so that inner batch leaves its selectors to the
    // running loop instead of starting a nested flush.
    if (state.batches == 1)
        flush();
    --state.batches;
}

SelectorBase::SelectorBase(const std::vector<Observable*>& inputs, QObject* parent)
    : Observable(parent)
    , m_inputs(inputs)
    , m_order(++propagation().made)
{
    for (Observable* input : m_inputs) {
        // A selector over a container (rank 0) and a selector of rank 1 gets rank 2, so it settles
        // after both.
        m_rank = std::max(m_rank, input->propagationRank() + 1);
        input->m_dependents.push_back(this);
    }
}

SelectorBase::~SelectorBase()
{
    if (m_queued)
        propagation().queue.erase(Queued { m_rank, m_order, this });
    for (Observable* input : m_inputs) {
        auto& dependents = input->m_dependents;
        dependents.erase(std::remove(dependents.begin(), dependents.end(), this), dependents.end());
    }
}

void SelectorBase::forgetInput(Observable* input)
{
    m_inputs.erase(std::remove(m_inputs.begin(), m_inputs.end(), input), m_inputs.end());
}

void SelectorBase::markStale(Observable& source)
{
    Propagation& state = propagation();
    for (SelectorBase* dependent : source.m_dependents) {
        if (dependent->m_queued && dependent->m_stale)
            continue; // already marked, and so is everything below it
        if (dependent->isComputed()) {
            dependent->m_stale = true;
            // A selector read during the batch is fresh again but still queued; a further change
            // marks it stale without a second entry.
            if (!dependent->m_queued) {
                dependent->m_queued = true;
                state.queue.insert(Queued { dependent->m_rank, dependent->m_order, dependent });
            }
        }
        markStale(*dependent);
    }
}

void SelectorBase::flush()
{
    Propagation& state = propagation();
    // Watchers told here may change containers again; those changes join this queue.
    while (!state.queue.empty()) {
        SelectorBase* next = state.queue.begin()->selector;
        state.queue.erase(state.queue.begin());
        next->m_queued = false;
        if (next->settle())
            emit next->changed();
    }
}

} // namespace orv
