#include "PanelDialog.h"

#include "Localized.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace nimbara {

namespace {
QPointer<QWidget> &anchor()
{
    static QPointer<QWidget> window;
    return window;
}
} // namespace

PanelDialog::PanelDialog(QWidget *panel)
    : QObject(panel)
    , m_panel(panel)
{
    panel->installEventFilter(this);
}

PanelDialog::~PanelDialog() = default;

void PanelDialog::setAnchor(QWidget *window)
{
    anchor() = window;
}

void PanelDialog::present(QWidget *panel)
{
    panel->show();
    panel->raise();
    panel->activateWindow();
}

QPushButton *PanelDialog::addCloseButton(QWidget *panel, QBoxLayout *row, int index)
{
    auto *button = new QPushButton(localized("CLOSE_BUTTON"), panel);
    button->setObjectName(QStringLiteral("closeButton"));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, panel, &QWidget::close);
    row->insertWidget(index, button, 0, Qt::AlignRight);
    return button;
}

bool PanelDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Before the window shows, which is when a compositor reads its size limits.
    if (watched == m_panel && event->type() == QEvent::Show)
        fitAndPlace();
    return false;
}

void PanelDialog::fitAndPlace()
{
    // Its own size: what it was given, grown to what its contents need now (a longer translation,
    // a line that appeared), never less.
    m_panel->setMinimumSize(0, 0);
    m_panel->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_panel->setFixedSize(m_panel->size().expandedTo(m_panel->minimumSizeHint()));
    // Where no window manager places it, a new window opens at the screen's corner, under the
    // widget's text: the panel places itself once, and from then on stays where it was put.
    if (m_panel->testAttribute(Qt::WA_Moved))
        return;
    const QWidget *over = anchor();
    QScreen *screen = over ? QGuiApplication::screenAt(over->geometry().center()) : nullptr;
    if (!screen)
        screen = over ? over->screen() : m_panel->screen();
    if (!screen)
        return;
    QRect frame(QPoint(), m_panel->size());
    frame.moveCenter(screen->availableGeometry().center());
    m_panel->move(frame.topLeft());
}

} // namespace nimbara
