#pragma once

#include <QString>
#include <QVariant>

#include <limits>
#include <optional>

// What the service's JSON values are, as the client reads them (QJsonDocument::toVariant): the one
// place that says what counts as a number and what a text may hold before it is shown.
namespace nimbara {

// A finite JSON number whose magnitude is at most limit; a boolean, a text, null or anything else
// is none.
std::optional<double> jsonNumber(const QVariant &value,
                                 double limit = std::numeric_limits<double>::infinity());

// A JSON text without the characters that would change how it reads but show nothing themselves:
// control characters, bidirectional marks, embeddings, overrides and isolates, and other invisible
// format characters, so that "\u202Eniar" shows as "niar" and not reversed. The joiners that shape
// letters (U+200C, U+200D) stay. A null QString for anything but a text.
QString jsonText(const QVariant &value);

} // namespace nimbara
