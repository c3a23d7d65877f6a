#include "WarningList.h"

#include "Localized.h"
#include "WarningSign.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QVBoxLayout>

namespace nimbara {

namespace {

QString timeText(const QDateTime &time, const QLocale &locale)
{
    return locale.toString(time.toLocalTime(), QLocale::ShortFormat);
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    // Texts from the network: never markup.
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString severityText(Warning::Severity severity)
{
    switch (severity) {
    case Warning::Severity::Extreme:
        return localized("WARNING_SEVERITY_EXTREME");
    case Warning::Severity::Severe:
        return localized("WARNING_SEVERITY_SEVERE");
    case Warning::Severity::Moderate:
        return localized("WARNING_SEVERITY_MODERATE");
    case Warning::Severity::Minor:
        return localized("WARNING_SEVERITY_MINOR");
    case Warning::Severity::Unknown:
        break;
    }
    return localized("WARNING_SEVERITY_UNKNOWN");
}

} // namespace

WarningList::WarningList(QWidget *parent)
    : QScrollArea(parent)
    , m_content(new QWidget(this))
    , m_layout(new QVBoxLayout(m_content))
{
    setObjectName(QStringLiteral("warnings"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_layout->setContentsMargins(0, 0, 0, 8);
    m_layout->setSpacing(12);
    setWidget(m_content);
    // No taller than its entries (up to the cap): the forecast below keeps the room left.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setAccessibleName(localized("WARNINGS_ACCESSIBLE_NAME"));
    hide();
}

WarningList::~WarningList() = default;

QString WarningList::periodText(const Warning &warning, const QLocale &locale)
{
    if (warning.onset.isValid() && warning.expires.isValid())
        return localized("WARNING_FROM_UNTIL")
            .arg(timeText(warning.onset, locale), timeText(warning.expires, locale));
    if (warning.expires.isValid())
        return localized("WARNING_UNTIL").arg(timeText(warning.expires, locale));
    if (warning.onset.isValid())
        return localized("WARNING_FROM").arg(timeText(warning.onset, locale));
    return QString();
}

void WarningList::setWarnings(const Warnings &warnings)
{
    if (warnings == m_warnings)
        return;
    m_warnings = warnings;
    rebuild();
}

void WarningList::rebuild()
{
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Warning &warning : std::as_const(m_warnings)) {
        auto *entry = new QWidget(m_content);
        entry->setObjectName(QStringLiteral("warning"));
        auto *row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);

        const int side = 28;
        const qreal ratio = devicePixelRatioF();
        QPixmap sign(QSize(side, side) * ratio);
        sign.setDevicePixelRatio(ratio);
        sign.fill(Qt::transparent);
        {
            QPainter painter(&sign);
            paintWarningSign(painter, QRectF(0, 0, side, side), warningColour(warning.severity));
        }
        auto *signLabel = new QLabel(entry);
        signLabel->setPixmap(sign);
        signLabel->setAlignment(Qt::AlignTop);
        signLabel->setAccessibleName(severityText(warning.severity));
        row->addWidget(signLabel, 0, Qt::AlignTop);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        QLabel *headline = plainLabel(warning.title(), entry);
        QFont bold = headline->font();
        bold.setBold(true);
        headline->setFont(bold);
        headline->setObjectName(QStringLiteral("headline"));
        texts->addWidget(headline);
        QStringList issuedBy{severityText(warning.severity)};
        if (!warning.issuer.isEmpty())
            issuedBy.append(localized("WARNING_ISSUER").arg(warning.issuer));
        texts->addWidget(plainLabel(issuedBy.join(QStringLiteral(" · ")), entry));
        const QString period = periodText(warning, locale());
        if (!period.isEmpty())
            texts->addWidget(plainLabel(period, entry));
        if (!warning.description.isEmpty())
            texts->addWidget(plainLabel(warning.description, entry));
        if (!warning.instruction.isEmpty()) {
            QLabel *instruction = plainLabel(warning.instruction, entry);
            instruction->setFont(bold);
            texts->addWidget(instruction);
        }
        if (!warning.web.isEmpty()) {
            // The one label with markup: its parts are escaped, and the address is an http(s) one.
            auto *link = new QLabel(entry);
            link->setTextFormat(Qt::RichText);
            link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                              .arg(QString::fromLatin1(warning.web.toEncoded()).toHtmlEscaped(),
                                   localized("WARNING_SOURCE_LINK").toHtmlEscaped()));
            link->setOpenExternalLinks(true);
            link->setTextInteractionFlags(Qt::TextBrowserInteraction);
            link->setToolTip(warning.web.toString());
            texts->addWidget(link);
        }
        if (!warning.credit.isEmpty()) {
            QLabel *credit = plainLabel(localized("WARNING_CREDIT").arg(warning.credit), entry);
            QFont small = credit->font();
            small.setPointSizeF(small.pointSizeF() * 0.85);
            credit->setFont(small);
            texts->addWidget(credit);
        }
        row->addLayout(texts, 1);
        m_layout->addWidget(entry);
    }
    // Room the scroll area gives beyond the entries stays below them.
    m_layout->addStretch(1);
    setVisible(!m_warnings.isEmpty());
    updateGeometry();
}

QList<QStringList> WarningList::shownTexts() const
{
    QList<QStringList> entries;
    const auto widgets =
        m_content->findChildren<QWidget *>(QStringLiteral("warning"), Qt::FindDirectChildrenOnly);
    for (const QWidget *entry : widgets) {
        QStringList texts;
        for (const QLabel *label : entry->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            if (!label->text().isEmpty())
                texts.append(label->textFormat() == Qt::RichText ? label->toolTip() : label->text());
        entries.append(texts);
    }
    return entries;
}

QSize WarningList::sizeHint() const
{
    // As tall as the entries, up to the cap; beyond it the list scrolls.
    const int height = m_content->sizeHint().height() + 2 * frameWidth();
    return {QScrollArea::sizeHint().width(), std::min(height, kMaxHeight)};
}

} // namespace nimbara
