#include "NextHourStrip.h"

#include "Localized.h"
#include "QuietLabel.h"
#include "WeatherTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbara {

// The bars of the hour from now: a step's bar spans its minutes, cut at now and an hour later.
class NextHourStrip::Bars : public QWidget
{
public:
    explicit Bars(QWidget *parent)
        : QWidget(parent)
    {
        setMinimumHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setForecast(const Forecast &forecast, const QDateTime &now)
    {
        bars.clear();
        if (forecast.nextHour) {
            const Forecast::NextHour &next = *forecast.nextHour;
            for (const Forecast::NextHour::Step &step : next.steps) {
                const double start = now.secsTo(step.time) / 60.0;
                const double end = start + next.minutes;
                if (end <= 0 || start >= 60)
                    continue;
                const double rate = precipitationRate(next, step);
                bars.append({std::max(0.0, start), std::min(60.0, end), rate >= kWetRate ? rate : 0});
            }
            // Full height at 4 mm an hour (moderate rain) or the hour's heaviest, whichever is more.
            double scale = 4;
            for (const NextHourStrip::Bar &bar : std::as_const(bars))
                scale = std::max(scale, bar.height);
            for (NextHourStrip::Bar &bar : bars)
                bar.height /= scale;
        }
        update();
    }

    QList<NextHourStrip::Bar> bars;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFontMetrics metrics(font());
        const QRectF area(0, 0, width(), height() - metrics.height() - 2);
        const QColor line = palette().color(QPalette::Mid);
        painter.setPen(QPen(line, 1));
        painter.drawLine(area.bottomLeft(), area.bottomRight());
        QColor fill = palette().color(QPalette::Highlight);
        for (const NextHourStrip::Bar &bar : bars) {
            if (bar.height <= 0)
                continue;
            const double left = area.width() * bar.startMinute / 60;
            const double right = area.width() * bar.endMinute / 60;
            const double top = area.bottom() - std::max(2.0, area.height() * bar.height);
            painter.fillRect(QRectF(left + 1, top, right - left - 2, area.bottom() - top), fill);
        }
        // Every quarter hour marked below the line: now, +15, +30, +45, +60.
        painter.setPen(palette().color(QPalette::WindowText));
        for (int minute = 0; minute <= 60; minute += 15) {
            const QString label = minute == 0 ? localized("NEXT_HOUR_NOW") : localized("MINUTES").arg(minute);
            const double x = area.width() * minute / 60;
            const double width = metrics.horizontalAdvance(label);
            const double left = std::clamp(x - width / 2, 0.0, area.width() - width);
            painter.drawText(QPointF(left, height() - metrics.descent() - 1), label);
            painter.setPen(QPen(line, 1));
            painter.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() + 2));
            painter.setPen(palette().color(QPalette::WindowText));
        }
    }
};

NextHourStrip::NextHourStrip(QWidget *parent)
    : QWidget(parent)
    , m_sentence(new QLabel(this))
    , m_basis(new QuietLabel(this))
    , m_bars(new Bars(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->addWidget(m_sentence, 1);
    top->addWidget(m_basis);
    layout->addLayout(top);
    layout->addWidget(m_bars);
    for (QLabel *label : {m_sentence, m_basis})
        label->setTextFormat(Qt::PlainText);
    QFont bold = m_sentence->font();
    bold.setBold(true);
    m_sentence->setFont(bold);
    m_sentence->setWordWrap(true);
    m_basis->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

NextHourStrip::~NextHourStrip() = default;

void NextHourStrip::setForecast(const Forecast &forecast, const QDateTime &now)
{
    const QString sentence = nextHourText(forecast, now);
    m_sentence->setText(sentence);
    m_basis->setText(sentence.isEmpty()
                         ? QString()
                         : localized("NEXT_HOUR_BASIS").arg(nextHourBasisText(forecast.nextHour->basis)));
    m_bars->setForecast(forecast, now);
    setAccessibleName(sentence);
    setVisible(!sentence.isEmpty());
}

QString NextHourStrip::sentence() const
{
    return m_sentence->text();
}

QString NextHourStrip::basisText() const
{
    return m_basis->text();
}

QList<NextHourStrip::Bar> NextHourStrip::bars() const
{
    return m_bars->bars;
}

} // namespace nimbara
