#include "Warnings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace nimbara {

namespace {

// A place rarely has more than a handful of warnings at once; a panel of hundreds helps nobody.
constexpr qsizetype kMaxWarnings = 32;
// Long descriptions stay whole; a runaway one does not fill the panel.
constexpr qsizetype kMaxTextChars = 8000;
constexpr qsizetype kMaxShortTextChars = 300;

QString textOf(const QJsonObject &object, const char *member, qsizetype maxChars)
{
    const QJsonValue value = object.value(QLatin1String(member));
    return value.isString() ? value.toString().left(maxChars).trimmed() : QString();
}

QDateTime timeOf(const QJsonObject &object, const char *member)
{
    QDateTime time = QDateTime::fromString(textOf(object, member, 40), Qt::ISODate);
    return time.isValid() ? time.toUTC() : QDateTime();
}

QUrl linkOf(const QJsonObject &object)
{
    const QUrl url(textOf(object, "web", 2000), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty() ? url : QUrl();
}

} // namespace

Warning::Severity severityOf(const QString &name)
{
    if (name == u"minor")
        return Warning::Severity::Minor;
    if (name == u"moderate")
        return Warning::Severity::Moderate;
    if (name == u"severe")
        return Warning::Severity::Severe;
    if (name == u"extreme")
        return Warning::Severity::Extreme;
    return Warning::Severity::Unknown;
}

QString severityName(Warning::Severity severity)
{
    switch (severity) {
    case Warning::Severity::Minor:
        return QStringLiteral("minor");
    case Warning::Severity::Moderate:
        return QStringLiteral("moderate");
    case Warning::Severity::Severe:
        return QStringLiteral("severe");
    case Warning::Severity::Extreme:
        return QStringLiteral("extreme");
    case Warning::Severity::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

std::optional<Warning::Severity> highestSeverity(const Warnings &warnings)
{
    std::optional<Warning::Severity> highest;
    for (const Warning &warning : warnings)
        if (!highest || warning.severity > *highest)
            highest = warning.severity;
    return highest;
}

std::optional<Warnings> warningsOfAnswer(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject envelope = document.object();
    if (envelope.value(QLatin1String("status")).toString() != u"ok")
        return std::nullopt;
    const QJsonValue list = envelope.value(QLatin1String("data")).toObject().value(QLatin1String("warnings"));
    if (!list.isArray())
        return std::nullopt;
    Warnings warnings;
    for (const QJsonValue &entry : list.toArray()) {
        if (warnings.size() == kMaxWarnings)
            break;
        const QJsonObject object = entry.toObject();
        Warning warning;
        warning.id = textOf(object, "id", 1000);
        warning.severity = severityOf(textOf(object, "severity", 20));
        warning.urgency = textOf(object, "urgency", 20);
        warning.certainty = textOf(object, "certainty", 20);
        warning.event = textOf(object, "event", kMaxShortTextChars);
        warning.headline = textOf(object, "headline", kMaxShortTextChars);
        warning.description = textOf(object, "description", kMaxTextChars);
        warning.instruction = textOf(object, "instruction", kMaxTextChars);
        warning.issuer = textOf(object, "issuer", kMaxShortTextChars);
        warning.area = textOf(object, "area", kMaxShortTextChars);
        warning.sent = timeOf(object, "sent");
        warning.onset = timeOf(object, "onset");
        warning.expires = timeOf(object, "expires");
        warning.language = textOf(object, "language", 20);
        warning.web = linkOf(object);
        warning.credit = textOf(object, "credit", kMaxShortTextChars);
        if (warning.id.isEmpty() || warning.title().isEmpty())
            continue;
        warnings.append(warning);
    }
    // The service sends the most severe first; the mark and the panel rely on that order.
    std::stable_sort(warnings.begin(), warnings.end(),
                     [](const Warning &a, const Warning &b) { return a.severity > b.severity; });
    return warnings;
}

Warnings activeWarnings(const Warnings &warnings, const QDateTime &now)
{
    Warnings active;
    for (const Warning &warning : warnings)
        if (warning.isActiveAt(now))
            active.append(warning);
    return active;
}

} // namespace nimbara
