/*
 * Supplies the records' JSON conversions and the helpers that turn them into text. A request is
 * built from the inside out: paramsText makes a record's text, actionData wraps it as the
 * request's data, and actionLine writes out the whole Action.
 */
#include "model/CoreMessages.h"

#include "model/RecordCodec.h"

namespace orv {

ORV_RECORD_IMPL(Action)
ORV_RECORD_IMPL(ActionResult)
ORV_RECORD_IMPL(AppMessage)
ORV_RECORD_IMPL(Delay)
ORV_RECORD_IMPL(ConfigExtendedParams)
ORV_RECORD_IMPL(UpdateConfigParams)
ORV_RECORD_IMPL(ChangeProxyParams)
ORV_RECORD_IMPL(UpdateGeoDataParams)
ORV_RECORD_IMPL(CoreState)

namespace {
QString compact(const Json& json)
{
    return QString::fromStdString(json.dump());
}
} // namespace

QString paramsText(const UpdateConfigParams& params)
{
    return compact(toJson(params));
}
QString paramsText(const ChangeProxyParams& params)
{
    return compact(toJson(params));
}
QString paramsText(const UpdateGeoDataParams& params)
{
    return compact(toJson(params));
}
QString paramsText(const CoreState& params)
{
    return compact(toJson(params));
}

JsonValue actionData(const QString& text)
{
    // Makes a JSON string and parses nothing, so quotes inside the text arrive escaped.
    return Json(text.toStdString());
}

QString actionLine(const Action& action)
{
    return compact(toJson(action));
}

} // namespace orv
