/*
 * Builds and compares lists of shared proxies, converts them to JSON, text and a hash, and picks a
 * group's shown selection. Reading JSON makes a new proxy object for every element, so it shares
 * nothing with earlier lists. Comparing and hashing go by the proxies' contents, so equal lists
 * held through different pointers still match.
 */
#include "model/Group.h"

#include "model/RecordCodec.h"

namespace orv {

ORV_RECORD_IMPL(Proxy)

ProxyList::ProxyList(std::initializer_list<Proxy> proxies)
{
    m_items.reserve(qsizetype(proxies.size()));
    for (const Proxy& proxy : proxies)
        append(proxy);
}

ProxyList::ProxyList(const QList<Proxy>& proxies)
{
    m_items.reserve(proxies.size());
    for (const Proxy& proxy : proxies)
        append(proxy);
}

QList<Proxy> ProxyList::toList() const
{
    QList<Proxy> out;
    out.reserve(m_items.size());
    for (const Item& item : m_items)
        out.append(*item);
    return out;
}

bool ProxyList::operator==(const ProxyList& other) const
{
    if (m_items.size() != other.m_items.size())
        return false;
    // The pointer test comes first, so a shared member costs no field comparison. Order counts.
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i] != other.m_items[i] && *m_items[i] != *other.m_items[i])
            return false;
    return true;
}

void orvReadValue(const ProxyList*, const Json& value, ProxyList& out)
{
    if (!value.is_array())
        detail::wrongType("all", "a list", value);
    // Filled apart and moved in last, so an exception while reading an element leaves `out` as it
    // was.
    ProxyList list;
    list.reserve(qsizetype(value.size()));
    for (const Json& element : value)
        list.append(std::make_shared<const Proxy>(detail::readRecord<Proxy>(element, "all")));
    out = std::move(list);
}

Json orvWriteValue(const ProxyList*, const ProxyList& value)
{
    Json out = Json::array();
    for (const Proxy& proxy : value)
        out.push_back(toJson(proxy));
    return out;
}

QString orvText(const ProxyList*, const ProxyList& value)
{
    return detail::textOf(value.toList());
}

std::size_t orvHash(const ProxyList*, const ProxyList& value)
{
    // Member hashes 5 and 7 give (2 * 31 + 5) * 31 + 7 = 2084; swapping them changes the result.
    std::size_t hash = std::size_t(value.size());
    for (const Proxy& proxy : value)
        hash = hash * 31 + recordHash(proxy);
    return hash;
}

ORV_RECORD_IMPL(Group)

QString Group::getCurrentSelectedName(const QString& proposedName) const
{
    // With `now` "A" and a proposed "B", a computed kind gives "A", the others "B".
    if (GroupTypeExtension::isComputedSelected(type))
        return now && !now->isEmpty() ? *now : proposedName;
    return !proposedName.isEmpty() ? proposedName : now.value_or(QString());
}

std::optional<Group> GroupsExt::getGroup(const QList<Group>& groups, const QString& groupName)
{
    for (const auto& group : groups)
        if (group.name == groupName)
            return group;
    return std::nullopt;
}

} // namespace orv
