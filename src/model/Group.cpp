#include "model/Group.h"

#include "model/RecordCodec.h"

namespace orv {

ORV_RECORD_IMPL(Proxy)
ORV_RECORD_IMPL(Group)

QString Group::getCurrentSelectedName(const QString& proposedName) const
{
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
