#pragma once

// Campus network mode as data: reading the service's campus host entries, what switching the
// mode on writes (and the note of what it replaced, kept beside the settings), and what
// switching it off puts back. Switching off undoes only what switching on changed: an entry or
// flag the user changed meanwhile stays as the user left it.

#include "model/ClashConfig.h"
#include "model/Json.h"
#include "model/Record.h"

#include <QList>
#include <QString>

#include <optional>

namespace orv {

// One hosts entry written by campus mode, with the value it replaced (none: it was new).
struct CampusHostChange {
    QString name;
    QString address;
    std::optional<QString> previous;
    bool operator==(const CampusHostChange&) const = default;
};
ORV_RECORD(CampusHostChange, name, address, previous)

// What switching campus mode on changed: the entries it wrote and the two flags it found.
struct CampusRecord {
    QList<CampusHostChange> hosts;
    bool useHosts = true;
    bool overrideDns = false;
    bool operator==(const CampusRecord&) const = default;
};
ORV_RECORD(CampusRecord, hosts, useHosts, overrideDns)

namespace CampusRules {

struct HostEntry {
    QString address;
    QString name;
    bool operator==(const HostEntry&) const = default;
};

struct ParsedEntries {
    QList<HostEntry> entries; // in list order; a later entry for a name wins when applied
    int skipped = 0;
};

// "address name" or "name address": exactly one blank between an IP address and a plain DNS
// name, in either order (the service has written both); the token that reads as an IP address
// is the address. Anything else (no blank, more than one, a name with other characters, no
// token or both tokens an IP address) is skipped.
ParsedEntries parseEntries(const QList<QString>& texts);
bool isIpLiteral(const QString& text);
bool isPlainDnsName(const QString& text);

// The settings and the note of switching the mode on. `earlier` is the note of a run that was
// not undone yet: its replaced values and flags are kept, so switching off still reaches the
// state before the first run.
struct EnableResult {
    ClashConfig config;
    bool overrideDns = true;
    CampusRecord record;
};
EnableResult enable(const ClashConfig& config, bool overrideDns, const QList<HostEntry>& entries,
                    const std::optional<CampusRecord>& earlier);

// The settings after switching the mode off. With a note: an entry is put back only while it
// still holds what campus wrote, a flag only while it is still on. Without one (the user set both
// flags by hand): both flags off, the hosts table untouched.
struct DisableResult {
    ClashConfig config;
    bool overrideDns = false;
};
DisableResult disable(const ClashConfig& config, bool overrideDns, const std::optional<CampusRecord>& record);

// The note as stored text, and back; a text that does not read gives none.
QString recordText(const CampusRecord& record);
std::optional<CampusRecord> recordFromText(const QString& text);

} // namespace CampusRules

} // namespace orv
