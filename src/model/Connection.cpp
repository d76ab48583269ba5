/*
 * Implements the two connection records and builds the one-line description of a connection.
 */
#include "model/Connection.h"

#include "model/RecordCodec.h"

#include <QStringList>

namespace orv {

ORV_RECORD_IMPL(Metadata)
ORV_RECORD_IMPL(Connection)

QString Connection::desc() const
{
    QStringList parts;
    for (const auto& part : {metadata.host, metadata.destinationIP})
        if (!part.isEmpty())
            parts.append(part);
    return metadata.network + QStringLiteral("://") + parts.join(QLatin1Char('/')) + QLatin1Char(':')
        + metadata.destinationPort;
}

} // namespace orv
