#pragma once

#include <QObject>

class QBoxLayout;
class QPushButton;
class QWidget;

namespace nimbara {

// What makes a panel (a plain top-level window) a dialog on every desktop: it shows at its own size,
// its minimum and maximum equal, which a tiling compositor floats instead of tiling it over the
// workspace; it first opens in the middle of the screen that holds the widget and from then on
// where it was put (a Wayland compositor places it itself); and it comes to the front when asked
// for. The panel owns it.
class PanelDialog : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanelDialog)

public:
    explicit PanelDialog(QWidget *panel);
    ~PanelDialog() override;

    // The window the panels open over, for all of them.
    static void setAnchor(QWidget *anchor);
    // Shows the panel and brings it to the front, wherever it was.
    static void present(QWidget *panel);
    // A Close button in `row` (at `index`, or at the end), which closes the panel: a way to close it
    // by pointer where the desktop draws no title bar.
    static QPushButton *addCloseButton(QWidget *panel, QBoxLayout *row, int index = -1);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitAndPlace();

    QWidget *const m_panel;
};

} // namespace nimbara
