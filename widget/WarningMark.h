#pragma once

#include "Warnings.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace nimbara {

// The small warning sign beside the weather line, in the colour of the most severe warning in force;
// hidden while there is none worth a mark. Its tooltip and accessible name are that warning's
// headline. The tray icon and the Forecast panel draw the same sign (WarningSign.h).
class WarningMark : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WarningMark)

public:
    explicit WarningMark(QWidget *parent = nullptr);
    ~WarningMark() override;

    // Shows the sign for this severity with this text, or hides it (none).
    void showWarning(std::optional<Warning::Severity> severity, const QString &headline);
    std::optional<Warning::Severity> severity() const { return m_severity; }
    QColor colour() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<Warning::Severity> m_severity;
};

} // namespace nimbara
