#include "platform/InlineText.h"

#include <QStringList>

#include <algorithm>

namespace platform {

namespace {

// Calls `each(code, units)` for every character of `text`, a surrogate pair as one.
template<typename Each>
void forEachCharacter(const QString &text, Each each)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        each(code, text.mid(i, units));
        i += units - 1;
    }
}

// A character that breaks a line or changes how the text around it is drawn, without
// being seen itself.
bool isHidden(char32_t code)
{
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QString inlineText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    forEachCharacter(text, [&out](char32_t code, const QString &character) {
        out += isHidden(code) ? QString(QChar(QChar::ReplacementCharacter)) : character;
    });
    return out;
}

QString shellQuoted(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const auto printableAscii = [](char byte) { return byte >= 0x20 && byte < 0x7F; };
    if (std::all_of(bytes.cbegin(), bytes.cend(), printableAscii)) {
        QString quoted = text;
        return QLatin1Char('\'') + quoted.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
    }
    // A byte of a character that takes several in Big5 or GB18030 may be a backslash
    // or a quote, and a terminal in such a locale re-encodes what is pasted into it:
    // only plain ASCII reads back as the same bytes everywhere.
    QString out = QStringLiteral("$'");
    for (const char byte : bytes) {
        if (byte == '\n')
            out += QLatin1String("\\n");
        else if (byte == '\t')
            out += QLatin1String("\\t");
        else if (byte == '\\' || byte == '\'')
            out += QLatin1String(byte == '\\' ? "\\\\" : "\\'");
        else if (printableAscii(byte))
            out += QLatin1Char(byte);
        else
            out += QStringLiteral("\\x") + QString::number(uchar(byte), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return out + QLatin1Char('\'');
}

QString inlineLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = inlineText(line);
    return lines.join(QLatin1Char('\n'));
}

} // namespace platform
