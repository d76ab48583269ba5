#pragma once

// Proxy groups and their members as the core reports them.

#include "model/Enums.h"
#include "model/Record.h"

#include <QList>
#include <QString>

#include <optional>

namespace orv {

struct Proxy {
    QString name;
    QString type; // the core's proxy kind, kept as it reports it
    std::optional<QString> now;

    bool operator==(const Proxy&) const = default;
};
ORV_RECORD(Proxy, name, type, now)
ORV_RECORD_SPEC(Proxy, KeyCase::field, {.field = "name", .required = true}, {.field = "type", .required = true})

struct Group {
    GroupType type = GroupType::Selector;
    QList<Proxy> all;
    std::optional<QString> now;
    std::optional<bool> hidden;
    std::optional<QString> testUrl;
    QString icon;
    QString name;

    // The name shown as the group's selection, given the user's stored choice (empty for none):
    // for the kinds the core picks by testing its pick wins, for the others the user's choice.
    QString getCurrentSelectedName(const QString& proposedName) const;

    bool operator==(const Group&) const = default;
};
ORV_RECORD(Group, type, all, now, hidden, testUrl, icon, name)
ORV_RECORD_SPEC(Group, KeyCase::field, {.field = "type", .required = true}, {.field = "name", .required = true})

namespace GroupsExt {
// The first group with exactly this name.
std::optional<Group> getGroup(const QList<Group>& groups, const QString& groupName);
} // namespace GroupsExt

} // namespace orv
