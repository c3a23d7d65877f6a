#include "ForecastDetails.h"

#include "Localized.h"
#include "QuietLabel.h"
#include "WeatherTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace nimbara {

MoonIcon::MoonIcon(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
}

MoonIcon::~MoonIcon() = default;

void MoonIcon::setMoon(const QString &phase, int illumination)
{
    m_phase = phase;
    m_illumination = std::clamp(illumination, 0, 100);
    update();
}

void MoonIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const QPointF centre = disc.center();
    const double radius = disc.width() / 2;
    const QColor text = palette().color(QPalette::WindowText);
    QColor dark = text;
    dark.setAlphaF(0.18);
    painter.setPen(QPen(text, 1));
    painter.setBrush(dark);
    painter.drawEllipse(disc);

    // The lit half, on the right while waxing, and the terminator between: an ellipse whose width
    // follows how far the phase is from a quarter, added to the half past a quarter, taken from it
    // before.
    const double lit = m_illumination / 100.0;
    const bool waxing =
        m_phase.startsWith(QLatin1String("waxing")) || m_phase == QLatin1String("first-quarter");
    QPainterPath half;
    half.moveTo(centre.x(), disc.top());
    half.arcTo(disc, 90, waxing ? -180 : 180);
    half.closeSubpath();
    const double terminator = radius * std::abs(1 - 2 * lit);
    QPainterPath ellipse;
    ellipse.addEllipse(centre, terminator, radius);
    const QPainterPath shape = lit >= 0.5 ? half.united(ellipse) : half.subtracted(ellipse);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf4, 0xe3, 0x9a));
    painter.drawPath(shape);
    painter.setPen(QPen(text, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(disc);
}

ForecastDetails::ForecastDetails(QWidget *parent)
    : QWidget(parent)
    , m_airSwatch(new QLabel(this))
    , m_air(new QLabel(this))
    , m_airCredit(new QuietLabel(this))
    , m_conditions(new QLabel(this))
    , m_moreConditions(new QLabel(this))
    , m_moonIcon(new MoonIcon(this))
    , m_moon(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *air = new QHBoxLayout;
    air->addWidget(m_airSwatch);
    air->addWidget(m_air, 1);
    air->addWidget(m_airCredit);
    layout->addLayout(air);
    layout->addWidget(m_conditions);
    layout->addWidget(m_moreConditions);
    auto *moon = new QHBoxLayout;
    moon->addWidget(m_moonIcon);
    moon->addWidget(m_moon, 1);
    layout->addLayout(moon);
    // Short lines that never wrap: a window sizes itself by its parts' minimum heights, which know
    // nothing of a wrapped label's second line.
    for (QLabel *label : {m_air, m_airCredit, m_conditions, m_moreConditions, m_moon})
        label->setTextFormat(Qt::PlainText);
    m_airSwatch->setFixedSize(14, 14);
    m_airSwatch->setAutoFillBackground(true);
    m_airSwatch->setFrameShape(QFrame::Box);
    m_airCredit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

ForecastDetails::~ForecastDetails() = default;

void ForecastDetails::setForecast(const Forecast &forecast, bool celsius, const QLocale &locale)
{
    if (forecast.air) {
        const Forecast::Air &air = *forecast.air;
        QString text = localized("AIR_QUALITY").arg(airIndexText(air), airBandText(air));
        if (!air.pollutant.isEmpty())
            text = localized("AIR_QUALITY_POLLUTANT").arg(text, pollutantText(air.pollutant));
        m_air->setText(text);
        m_airColour = airBandColour(air);
        QPalette swatch = m_airSwatch->palette();
        swatch.setColor(QPalette::Window, m_airColour);
        m_airSwatch->setPalette(swatch);
        m_airSwatch->setAccessibleName(airBandText(air));
        // The air-quality forecasts' licence asks for this credit wherever their data shows.
        m_airCredit->setText(localized("AIR_CREDIT"));
    } else {
        m_air->clear();
        m_airColour = QColor();
        m_airCredit->clear();
    }
    for (QWidget *part : {static_cast<QWidget *>(m_airSwatch), static_cast<QWidget *>(m_air),
                          static_cast<QWidget *>(m_airCredit)})
        part->setVisible(forecast.air.has_value());

    const auto line = [](QLabel *label, const QStringList &parts) {
        QStringList shown;
        for (const QString &part : parts) {
            if (!part.isEmpty())
                shown.append(part);
        }
        label->setText(shown.join(QStringLiteral(" · ")));
        label->setVisible(!shown.isEmpty());
    };
    line(m_conditions, {uvText(forecast), pressureText(forecast, locale)});
    line(m_moreConditions, {visibilityText(forecast, locale), dewPointText(forecast, celsius)});

    m_moon->setText(nimbara::moonText(forecast, locale));
    if (forecast.moon)
        m_moonIcon->setMoon(forecast.moon->phase, forecast.moon->illumination);
    m_moonIcon->setAccessibleName(m_moon->text());
    m_moon->setVisible(forecast.moon.has_value());
    m_moonIcon->setVisible(forecast.moon.has_value());
    setVisible(forecast.air || !m_conditions->text().isEmpty() || !m_moreConditions->text().isEmpty() ||
               forecast.moon);
}

QString ForecastDetails::airText() const
{
    return m_air->text();
}

QColor ForecastDetails::airColour() const
{
    return m_airColour;
}

QString ForecastDetails::conditionsText() const
{
    QStringList lines{m_conditions->text(), m_moreConditions->text()};
    lines.removeAll(QString());
    return lines.join(QStringLiteral(" · "));
}

QString ForecastDetails::moonText() const
{
    return m_moon->text();
}

bool ForecastDetails::showsMoonIcon() const
{
    return m_moonIcon->isVisibleTo(this);
}

} // namespace nimbara
