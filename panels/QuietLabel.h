#pragma once

#include <QEvent>
#include <QLabel>

namespace nimbara {

// A label for what is secondary (a credit, where a figure comes from): the theme's text colour
// toned towards its window colour, so that it reads in light and dark themes alike and follows
// a change of theme.
class QuietLabel : public QLabel
{
public:
    explicit QuietLabel(QWidget *parent = nullptr)
        : QLabel(parent)
    {
        tone();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange && !m_toning)
            tone();
        QLabel::changeEvent(event);
    }

private:
    void tone()
    {
        m_toning = true;
        QPalette toned = parentWidget() ? parentWidget()->palette() : palette();
        const QColor text = toned.color(QPalette::WindowText);
        const QColor window = toned.color(QPalette::Window);
        toned.setColor(QPalette::WindowText, QColor::fromRgbF(text.redF() * 0.6f + window.redF() * 0.4f,
                                                              text.greenF() * 0.6f + window.greenF() * 0.4f,
                                                              text.blueF() * 0.6f + window.blueF() * 0.4f));
        setPalette(toned);
        m_toning = false;
    }

    bool m_toning = false;
};

} // namespace nimbara
