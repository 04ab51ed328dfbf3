#pragma once

#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Text for figures shown on screen: sizes through the program's one byte
// formatter, paths as the user knows them, dates relative to now, and hyphenated
// words kept whole on one line.
class Format : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // The styles of relative dates: "2 days ago", "2 days ago" / "3 hr. ago", and
    // "yesterday" / "last week" where a word says it.
    enum RelativeStyle { Full, Abbreviated, Named };
    Q_ENUM(RelativeStyle)

    explicit Format(QObject *parent = nullptr);
    // Byte counts reach QML as numbers (double: exact below 2^53).
    Q_INVOKABLE static QString bytes(double count);
    // The path with the home folder shown as "~" when it is the home folder or lies
    // inside it ("/home/al" never shortens "/home/alice/x"); any other path in full.
    // Drawn as inlineText makes it: a name on the way can neither break the line nor
    // turn the path around. Only for what is drawn or read out, never acted on.
    Q_INVOKABLE static QString displayPath(const QString &path);
    static QString displayPath(const QString &path, const QString &home);
    // `date` relative to now, in the given style; "" for an invalid date. A text on
    // screen that should move on with time is told from `RelativeClock.now` instead.
    Q_INVOKABLE static QString relativeDate(const QDateTime &date, int style = Full);
    // The same, relative to `now`: a screen tells dates and ages from one moment (the
    // shared `RelativeClock.now`, so its texts move on while it stays open).
    Q_INVOKABLE static QString relativeDateAt(const QDateTime &date, const QDateTime &now, int style = Full)
    {
        return relativeDate(date, now, RelativeStyle(style));
    }
    static QString relativeDate(const QDateTime &date, const QDateTime &now, RelativeStyle style);

    // `text`, a message or a name, as it is shown: no control, format or separator
    // character in it (from a file name, a drive's or a program's) can break the line
    // or turn the rest around (see platform::inlineText). Every name drawn alone or
    // put into a sentence (a drive's, a folder's last part, an app's) goes through it.
    Q_INVOKABLE static QString inlineText(const QString &text);
    // The same for a text whose own line breaks are kept: each line alike.
    Q_INVOKABLE static QString inlineLines(const QString &text);

    // `text` for display with every hyphen between two letters ("X-Ray") made one the
    // line never breaks at: the non-breaking hyphen where `font` can draw it, else the
    // hyphen followed by a word joiner. Only for the text drawn: screen readers and
    // searches keep the plain hyphen.
    Q_INVOKABLE static QString keepHyphenatedWords(const QString &text, const QFont &font);
    static QString keepHyphenatedWords(const QString &text, bool nonBreakingHyphenDrawn);
};
