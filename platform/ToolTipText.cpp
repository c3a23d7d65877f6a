#include "ToolTipText.h"

#include <QStringList>

namespace nimbara {

QString toolTipText(const QString &plain)
{
    if (plain.isEmpty())
        return plain;
    // A paragraph that never wraps: a line breaks only where the text has a new line. Escaped, so
    // that text from the network is never read as markup.
    QStringList lines = plain.split(u'\n');
    for (QString &line : lines)
        line = line.toHtmlEscaped();
    return QStringLiteral("<p style=\"white-space:pre\">") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

} // namespace nimbara
