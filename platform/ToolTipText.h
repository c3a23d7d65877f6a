#pragma once

#include <QString>

namespace nimbara {

// A plain text as a tooltip shows it: every line of it on one line of the tip, whatever the width
// QToolTip picks, and markup characters shown as themselves. QToolTip word-wraps anything that looks
// like rich text into a narrow box, and breaks even at the hyphen of a name ("Open-" / "Meteo").
QString toolTipText(const QString &plain);

} // namespace nimbara
