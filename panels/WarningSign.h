#pragma once

#include "Warnings.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace nimbara {

// The warning sign that the widget's mark, the tray icon and the Forecast panel draw alike.

// The warning colours as the national services use them: yellow for moderate, orange for severe, red
// for extreme, and a neutral grey for minor and for a severity the issuer did not give.
QColor warningColour(Warning::Severity severity);
// The sign (a triangle with an exclamation mark, outlined in black so that it reads on any wallpaper
// or panel) filling the square given.
void paintWarningSign(QPainter &painter, const QRectF &square, const QColor &colour);
// The sign's outline in the square, for a window's shape where it has no translucency.
QPainterPath warningSignPath(const QRectF &square);

} // namespace nimbara
