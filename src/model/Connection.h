/*
 * Holds a connection as a plain value that is converted from and to JSON by its field list. A
 * Connection carries its own Metadata, and desc makes its text from that Metadata alone. Every
 * Metadata field is marked required, while the traffic counts of a Connection may be absent.
 */
#pragma once

// Live connections and finished requests as the core reports them.

#include "model/Record.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orv {

struct Metadata {
    qint64 uid = 0;
    QString network;
    QString sourceIP;
    QString sourcePort; // the core sends ports as texts
    QString destinationIP;
    QString destinationPort;
    QString host;
    QString process;
    QString remoteDestination;

    // Equality follows the members by itself, but the record list below names them by hand, so a
    // new field has to be added there too.
    bool operator==(const Metadata&) const = default;
};
ORV_RECORD(Metadata, uid, network, sourceIP, sourcePort, destinationIP, destinationPort, host, process,
           remoteDestination)
ORV_RECORD_SPEC(Metadata, KeyCase::field, {.field = "uid", .required = true},
                {.field = "network", .required = true}, {.field = "sourceIP", .required = true},
                {.field = "sourcePort", .required = true}, {.field = "destinationIP", .required = true},
                {.field = "destinationPort", .required = true}, {.field = "host", .required = true},
                {.field = "process", .required = true}, {.field = "remoteDestination", .required = true})

struct Connection {
    QString id;
    // Not marked required: none means that no figure was given, which differs from 0.
    std::optional<double> upload;
    std::optional<double> download;
    QDateTime start;
    Metadata metadata;
    QList<QString> chains;

    // "tcp://example.org/1.2.3.4:443": network, host and destination address (empty ones left
    // out), destination port.
    QString desc() const;

    // The counts are compared too, so two reports with the same id differ once traffic has moved.
    bool operator==(const Connection&) const = default;
};
ORV_RECORD(Connection, id, upload, download, start, metadata, chains)
ORV_RECORD_SPEC(Connection, KeyCase::field, {.field = "id", .required = true},
                {.field = "start", .required = true}, {.field = "metadata", .required = true},
                {.field = "chains", .required = true})

} // namespace orv
