#include "core/ByteFormatter.h"

#include <QLocale>
#include <cmath>

namespace {
// A number with at most `decimals` fraction digits, trailing zeros dropped,
// thousands grouped ("2,000", "1.5", "12.34").
QString number(double value, int decimals)
{
    static const QLocale c = [] {
        QLocale l(QLocale::English, QLocale::UnitedStates);
        return l;
    }();
    QString s = c.toString(value, 'f', decimals);
    if (decimals > 0 && s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}
} // namespace

QString formatBytes(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const bool negative = bytes < 0;
    const double v = std::abs(double(bytes));
    QString text;
    if (v < 1e6) {
        // Under a megabyte: whole kilobytes, and never "0 KB" for a non-zero count.
        const double kb = std::max(1.0, std::round(v / 1e3));
        text = kb >= 1000 ? QStringLiteral("1 MB") : number(kb, 0) + QStringLiteral(" KB");
    } else if (v < 1e9) {
        const double mb = v / 1e6;
        text = std::round(mb * 10) >= 10000 ? QStringLiteral("1 GB") : number(mb, 1) + QStringLiteral(" MB");
    } else {
        text = number(v / 1e9, 2) + QStringLiteral(" GB");
    }
    return negative ? QStringLiteral("-") + text : text;
}
