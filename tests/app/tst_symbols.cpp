#include "TestEnv.h"

#include "app/SidebarSection.h"
#include "app/ui/SymbolTable.h"
#include "core/CleanupCatalogue.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTextLayout>
#include <QtTest>

// The symbol table: every symbol name the program uses has a glyph, and every glyph
// it names exists in the icon font.
class TestSymbols : public QObject
{
    Q_OBJECT

    // The number of glyphs the icon font draws for `text`: 1 for a ligature it knows,
    // one per letter for a word it does not.
    static int glyphCount(const QString &text)
    {
        QFont font(SymbolTable::fontFamily());
        font.setPixelSize(24);
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun &run : layout.glyphRuns())
            glyphs += run.glyphIndexes().size();
        return glyphs;
    }

    // Symbol names in one line of QML: the string literals of a `symbol:` binding,
    // and arguments of Symbols.ligature(…).
    static void scanLine(const QString &line, const QString &where, QMultiMap<QString, QString> &found)
    {
        static const QRegularExpression binding(QStringLiteral("\\bsymbol\\s*:\\s*(.*)$"));
        static const QRegularExpression literal(QStringLiteral("\"([^\"]*)\""));
        static const QRegularExpression call(QStringLiteral("Symbols\\.ligature\\(\\s*\"([^\"]+)\""));
        if (const auto m = binding.match(line); m.hasMatch()) {
            auto literals = literal.globalMatch(m.captured(1));
            while (literals.hasNext())
                found.insert(literals.next().captured(1), where);
        }
        auto calls = call.globalMatch(line);
        while (calls.hasNext())
            found.insert(calls.next().captured(1), where);
    }

    // Symbol names written anywhere in the program's QML.
    static QMultiMap<QString, QString> symbolsInQml()
    {
        QMultiMap<QString, QString> found; // name -> where
        for (const QString folder : {QStringLiteral("app"), QStringLiteral("screens")}) {
            QDirIterator it(QStringLiteral(HALVERY_SOURCE_DIR "/") + folder, {QStringLiteral("*.qml")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                int lineNumber = 0;
                while (!file.atEnd()) {
                    ++lineNumber;
                    scanLine(QString::fromUtf8(file.readLine()), QStringLiteral("%1:%2").arg(path).arg(lineNumber), found);
                }
            }
        }
        return found;
    }

private slots:
    void everySymbolInTheQmlIsKnown()
    {
        // The scan finds names in the forms screens write them.
        QMultiMap<QString, QString> sample;
        scanLine(QStringLiteral("symbol: ok ? \"checkmark.circle.fill\" : \"exclamationmark.triangle.fill\""), "", sample);
        scanLine(QStringLiteral("text: Symbols.ligature(\"sparkles\")"), "", sample);
        QCOMPARE(sample.keys(), (QStringList{"checkmark.circle.fill", "exclamationmark.triangle.fill", "sparkles"}));

        const auto found = symbolsInQml();
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            QVERIFY2(SymbolTable::knows(it.key()), qPrintable(QStringLiteral("\"%1\" at %2").arg(it.key(), it.value())));
    }

    void sectionAndCatalogueSymbolsAreKnown()
    {
        for (const SidebarSection section : allSidebarSections())
            QVERIFY2(SymbolTable::knows(symbolOf(section)), qPrintable(symbolOf(section)));
        for (const CleanupProfile profile : allCleanupProfiles())
            for (const CleanupTarget &target : targets(profile))
                QVERIFY2(SymbolTable::knows(target.icon), qPrintable(target.id + QStringLiteral(": ") + target.icon));
    }

    void everyGlyphIsInTheFont()
    {
        QVERIFY(glyphCount(QStringLiteral("nosuchglyphname")) > 1); // the check can tell a miss
        QCOMPARE(glyphCount(SymbolTable::fallbackLigature()), 1);
        for (const QString &name : SymbolTable::symbolNames())
            QVERIFY2(glyphCount(SymbolTable::ligature(name)) == 1,
                     qPrintable(name + QStringLiteral(" -> ") + SymbolTable::ligature(name)));
    }

    void unknownNameDrawsTheNeutralGlyph()
    {
        QTest::ignoreMessage(QtWarningMsg, "No glyph for symbol \"no.such.symbol\"");
        QCOMPARE(SymbolTable::ligature(QStringLiteral("no.such.symbol")), SymbolTable::fallbackLigature());
        QVERIFY(!SymbolTable::knows(QStringLiteral("no.such.symbol")));
    }
};

QTEST_MAIN(TestSymbols)
#include "tst_symbols.moc"
