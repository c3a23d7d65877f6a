#pragma once

#include <QByteArray>
#include <QString>

namespace nimbara {

class ShownWeather;

// What the widget shows, as one line of JSON in the form status bars read (waybar's custom module
// with "return-type": "json" takes it as it is): "text" the weather line, "tooltip" the weather and
// place lines followed by the weather line's own tooltip (freshness, unreachable service), "class"
// one of "weather" (the lines show weather), "unreachable" (the service has stopped answering) or
// "waiting" (a notice in the lines). Made from what the widget shows, never by a request of its own.
QByteArray statusLine(const ShownWeather &shown, const QString &weatherLineToolTip);

} // namespace nimbara
