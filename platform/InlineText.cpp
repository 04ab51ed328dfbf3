#include "platform/InlineText.h"

#include <QStringList>

namespace platform {

QString inlineText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        switch (QChar::category(code)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            out += QChar(QChar::ReplacementCharacter);
            break;
        default:
            out += text.mid(i, units);
            break;
        }
        i += units - 1;
    }
    return out;
}

QString inlineLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = inlineText(line);
    return lines.join(QLatin1Char('\n'));
}

} // namespace platform
