#include "JsonValue.h"

#include <cmath>

namespace nimbara {

std::optional<double> jsonNumber(const QVariant &value, double limit)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const double number = value.toDouble();
        if (std::isfinite(number) && std::fabs(number) <= limit)
            return number;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

QString jsonText(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return {};
    const QString text = value.toString();
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        qsizetype length = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        const QChar::Category category = QChar::category(code);
        const bool joiner = code == 0x200C || code == 0x200D;
        const bool invisible = category == QChar::Other_Control || category == QChar::Other_Surrogate ||
                               (category == QChar::Other_Format && !joiner) ||
                               category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
        if (!invisible)
            shown.append(text.mid(i, length));
        i += length - 1;
    }
    return shown;
}

} // namespace nimbara
