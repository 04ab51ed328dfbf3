/*
 * Maps a file name's extension to a symbol name through a table built once, on first use. Names
 * with no extension, or with an extension not in the table, fall back to "doc".
 */
#include "screens/tools/FileTypeSymbols.h"

#include <QHash>

namespace {
struct Row
{
    const char *symbol;
    std::initializer_list<const char *> extensions;
};

const QHash<QString, QString> &table()
{
    // The function-local static is built on the first call and then shared by every later lookup.
    static const QHash<QString, QString> byExtension = [] {
        const Row rows[] = {
            {"play.rectangle", {"mp4", "mov", "m4v", "avi", "mkv"}},
            {"music.note", {"mp3", "m4a", "wav", "aif"}},
            {"doc.zipper", {"zip", "tar", "gz", "7z", "rar"}},
            {"shippingbox", {"dmg", "iso", "pkg"}},
            {"iphone", {"ipsw"}},
            {"paintbrush", {"psd", "ai", "indd", "sketch"}},
            {"photo", {"png", "jpg", "jpeg", "heic", "gif"}},
            {"doc.richtext", {"pdf"}},
        };
        QHash<QString, QString> t;
        // Each extension appears in one row only, so no insert overwrites another.
        for (const Row &row : rows)
            for (const char *extension : row.extensions)
                t.insert(QString::fromLatin1(extension), QString::fromLatin1(row.symbol));
        return t;
    }();
    return byExtension;
}
} // namespace

FileTypeSymbols::FileTypeSymbols(QObject *parent)
    : QObject(parent)
{
}

QString FileTypeSymbols::symbolFor(const QString &path)
{
    // Example: "a/b/Movie.MOV" gives the name "Movie.MOV", a dot at index 5 and the extension
    // "mov", which maps to "play.rectangle". For "x.tar.gz" only the last extension, "gz", counts.
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name with no dot, or only a leading one (".profile"), has no extension.
    const QString extension = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    return table().value(extension, QStringLiteral("doc"));
}
