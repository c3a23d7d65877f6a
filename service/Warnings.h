#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace nimbara {

// An official weather warning for the shown place, as the service's alerts answer gives it.
struct Warning
{
    // In rising order, so that warnings compare by how severe they are.
    enum class Severity { Unknown, Minor, Moderate, Severe, Extreme };

    QString id; // stays the same while the issuer keeps the warning unchanged
    Severity severity = Severity::Unknown;
    QString urgency;
    QString certainty;
    QString event;
    QString headline;
    QString description;
    QString instruction;
    QString issuer;
    QString area;
    QDateTime sent;    // UTC; invalid where the answer has none
    QDateTime onset;   // UTC; invalid: in force now
    QDateTime expires; // UTC; invalid: until further notice
    QString language;
    QUrl web; // http or https only; empty otherwise
    QString credit;

    // The headline, or the event where the issuer wrote none.
    QString title() const { return headline.isEmpty() ? event : headline; }
    // Still in force at this time (an expiry that has passed ends it before the next answer comes).
    bool isActiveAt(const QDateTime &now) const { return !expires.isValid() || expires > now; }

    friend bool operator==(const Warning &, const Warning &) = default;
};

using Warnings = QList<Warning>;

// The wire names ("minor", "moderate", "severe", "extreme"); anything else is Unknown.
Warning::Severity severityOf(const QString &name);
QString severityName(Warning::Severity severity);

// The most severe of the warnings; none for none.
std::optional<Warning::Severity> highestSeverity(const Warnings &warnings);

// The warnings of an alerts answer's body, most severe first; none where the body is no
// "status" "ok" envelope with a "warnings" list (the caller then keeps what it shows). Entries
// without an id or a text to show are left out; texts and the list are capped, since the answer is
// read from the network.
std::optional<Warnings> warningsOfAnswer(const QByteArray &body);

// The warnings still in force at this time.
Warnings activeWarnings(const Warnings &warnings, const QDateTime &now);

} // namespace nimbara
