/*
 * Keeps one process-wide set of addresses and tools, filled on the first read and kept until it is
 * replaced. That first read looks up the environment and loads the file; a value set beforehand
 * makes it skip both.
 */
#include "services/Deployment.h"

#include "model/CommonPrint.h"
#include "model/RecordCodec.h"

#include <QFile>

#include <optional>
#include <stdexcept>

namespace orv {

ORV_RECORD_IMPL(SystemTools)
ORV_RECORD_IMPL(Deployment)

namespace {
std::optional<Deployment>& current()
{
    static std::optional<Deployment> value;
    return value;
}
} // namespace

Deployment loadDeployment(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    JsonRefusal why;
    const Json json = tryParseJson(jsonBytes(bytes), &why);
    if (json.is_discarded())
        throw std::runtime_error(path.toStdString() + " is " + why.text);
    return fromJson<Deployment>(json);
}

const Deployment& deployment()
{
    auto& value = current();
    if (!value) {
        // The defaults go in before the file is tried, so a load that throws leaves them in place,
        // and the next call finds a value and does not try the file again.
        value = Deployment{};
        const QString path = qEnvironmentVariable("ORVANE_DEPLOYMENT");
        if (!path.isEmpty()) {
            try {
                value = loadDeployment(path);
            } catch (const std::exception& e) {
                commonPrint().log(QStringLiteral("部署配置无法读取，使用内置地址: ") + QString::fromUtf8(e.what()));
            }
        }
    }
    return *value;
}

void setDeployment(const Deployment& value)
{
    current() = value;
}

} // namespace orv
