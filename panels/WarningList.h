#pragma once

#include "Warnings.h"

#include <QScrollArea>

class QVBoxLayout;

namespace nimbara {

// The warnings in force at the top of the Forecast panel, most severe first: each with its sign,
// headline, issuer, from–until in local time, description, instruction, a link to the source and its
// credit line. Hidden while there is none; scrolls where long texts would push the forecast away.
class WarningList : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WarningList)

public:
    explicit WarningList(QWidget *parent = nullptr);
    ~WarningList() override;

    static constexpr int kMaxHeight = 280;

    void setWarnings(const Warnings &warnings);
    const Warnings &warnings() const { return m_warnings; }
    // "From 14:00 until tomorrow 06:00" as the panel writes it, in local time.
    static QString periodText(const Warning &warning, const QLocale &locale);
    // Each entry's texts, one list per warning in the order shown, for tests.
    QList<QStringList> shownTexts() const;

    QSize sizeHint() const override;

private:
    void rebuild();

    QWidget *const m_content;
    QVBoxLayout *const m_layout;
    Warnings m_warnings;
};

} // namespace nimbara
