/*
 * Checks that installing the build into a throwaway prefix gives a desktop-ready layout.
 * initTestCase runs `cmake --install` once into m_prefix, and every later slot reads that tree
 * through installed(), so the install must succeed first. Child programs (cmake, desktop
 * validators, readelf, ldd, the installed program) go through run(), whose merged output becomes
 * the failure message. The renderer slot loads the installed plug-in into this process, so main
 * prepares web rendering before creating the QApplication.
 */
#include "app/HtmlToPdf.h"
#include "app/PluginPdfRenderer.h"
#include "platform/WebRendering.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPluginLoader>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#if !defined(HALVERY_BUILD_DIR) || !defined(CMAKE_COMMAND_PATH) || !defined(HALVERY_BUILT_PROGRAM) \
    || !defined(HALVERY_INSTALLED_PROGRAM) || !defined(HALVERY_INSTALLED_PLUGIN)
#error "The build folder, the install layout and cmake's path are set by the build"
#endif

namespace {
// The application id shared by the launcher's Icon key and the AppStream id, and the stem of the
// launcher's file name; filesAgree compares against it.
const QString kId = QStringLiteral("app.halvery.Halvery");

struct Run
{
    // Stays -1 when the program timed out, crashed or never started, so any check for 0 fails.
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Merged so that what a tool prints on stderr also reaches the failure message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Waits up to 120 s; on timeout or a failed start the default Run (exit -1, empty output)
    // comes back.
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

// The first element named `name` in an XML file, with its attributes and text.
struct Element
{
    QXmlStreamAttributes attributes;
    QString text;
};
// Gives nullopt when the file cannot be opened, no such element occurs, or a parse error makes
// atEnd() true before one is found.
std::optional<Element> firstElement(const QString &path, const QString &name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == name) {
            Element element{xml.attributes(), {}};
            // IncludeChildElements keeps the text of nested elements; simplified() collapses
            // whitespace and line breaks to single spaces.
            element.text = xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
            return element;
        }
    }
    return std::nullopt;
}
} // namespace

// `cmake --install` lays the program out where a desktop finds it: the program, its
// launcher, its icon and its AppStream entry, each accepted by the desktop's tools.
class TestInstall : public QObject
{
    Q_OBJECT
    QTemporaryDir m_prefix;

    // Paths in the data tables and the HALVERY_INSTALLED_* macros are relative to the install
    // prefix.
    QString installed(const QString &relative) const { return m_prefix.filePath(relative); }

private slots:
    void initTestCase()
    {
        // The temporary prefix is removed when the test object is destroyed.
        QVERIFY(m_prefix.isValid());
        // `--prefix` overrides the configured install prefix, so nothing is written outside the
        // temporary folder.
        const Run install = run(QStringLiteral(CMAKE_COMMAND_PATH),
                                {QStringLiteral("--install"), QStringLiteral(HALVERY_BUILD_DIR),
                                 QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY2(install.exitCode == 0, qPrintable(install.output));
    }

    void layout_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << HALVERY_INSTALLED_PROGRAM;
        QTest::newRow("report renderer") << HALVERY_INSTALLED_PLUGIN;
        QTest::newRow("launcher") << "share/applications/app.halvery.Halvery.desktop";
        QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/app.halvery.Halvery.svg";
        QTest::newRow("AppStream entry") << "share/metainfo/app.halvery.Halvery.metainfo.xml";
    }
    void layout()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(installed(path)).isFile(), qPrintable(path));
        // Only the program must be executable; the plug-in and data files only have to exist.
        if (path == QLatin1String(HALVERY_INSTALLED_PROGRAM))
            QVERIFY(QFileInfo(installed(path)).isExecutable());
    }

    void desktopToolsAcceptTheFiles_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        QTest::newRow("launcher") << "desktop-file-validate" << QStringList()
                                  << "share/applications/app.halvery.Halvery.desktop";
        QTest::newRow("AppStream entry") << "appstreamcli" << QStringList{"validate", "--no-net"}
                                         << "share/metainfo/app.halvery.Halvery.metainfo.xml";
    }
    void desktopToolsAcceptTheFiles()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        // Searches PATH; an empty result fails the row with a hint instead of running nothing.
        const QString program = QStandardPaths::findExecutable(tool);
        QVERIFY2(!program.isEmpty(), qPrintable(tool + QStringLiteral(" is missing: run scripts/install-deps")));
        // Appends the installed file to the fetched copy, e.g. `appstreamcli validate --no-net
        // <prefix>/share/metainfo/...`, which validates without going online.
        const Run check = run(program, arguments << installed(file));
        QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    }

    // The three files name each other and the program consistently.
    void filesAgree()
    {
        // The launcher is read as an INI file; its keys sit in the "Desktop Entry" group.
        QSettings desktop(installed(QStringLiteral("share/applications/app.halvery.Halvery.desktop")),
                          QSettings::IniFormat);
        desktop.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(desktop.value(QStringLiteral("Exec")).toString(), QStringLiteral("halvery"));
        QCOMPARE(desktop.value(QStringLiteral("Icon")).toString(), kId);
        QCOMPARE(desktop.value(QStringLiteral("Name")).toString(), QStringLiteral("Halvery"));

        QFile metainfo(installed(QStringLiteral("share/metainfo/app.halvery.Halvery.metainfo.xml")));
        QVERIFY(metainfo.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&metainfo);
        const QStringList wanted = {"id", "launchable", "binary", "p", "image"};
        QHash<QString, QString> seen; // element → text, first of each
        while (!xml.atEnd()) {
            // Only start tags matter; text, comments and end tags are skipped.
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString name = xml.name().toString();
            // Only the first of each is kept, so "p" is the description's first paragraph and
            // "image" the first screenshot. Without IncludeChildElements, readElementText stops
            // with an error on nested elements, which the hasError check reports.
            if (wanted.contains(name) && !seen.contains(name))
                seen.insert(name, xml.readElementText().simplified());
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(seen.value(QStringLiteral("id")), kId);
        QCOMPARE(seen.value(QStringLiteral("launchable")), kId + QStringLiteral(".desktop"));
        QCOMPARE(seen.value(QStringLiteral("binary")), QStringLiteral("halvery"));
        QVERIFY(seen.value(QStringLiteral("p")).contains(QStringLiteral("frees space safely")));
        // The screenshot must be an https URL.
        QVERIFY(seen.value(QStringLiteral("image")).startsWith(QStringLiteral("https://")));
    }

    // The AppStream entry names the licence and a release of the very version the
    // program says it is.
    void releaseIsTheProgramsVersion()
    {
        const Run version = run(installed(QStringLiteral(HALVERY_INSTALLED_PROGRAM)), {QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QVERIFY2(version.output.startsWith(QStringLiteral("Halvery ")), qPrintable(version.output));
        // Drops the 8 characters of "Halvery " (7 letters and a space), so "Halvery 1.2.3" yields
        // "1.2.3".
        const QString programVersion = version.output.mid(8).trimmed();
        QCOMPARE(programVersion, QStringLiteral(HALVERY_VERSION));

        const QString metainfo = installed(QStringLiteral("share/metainfo/app.halvery.Halvery.metainfo.xml"));
        // The first <release> in the file is the one that must match the program.
        const std::optional<Element> release = firstElement(metainfo, QStringLiteral("release"));
        QVERIFY(release);
        QCOMPARE(release->attributes.value(QLatin1String("version")).toString(), programVersion);
        // The date attribute must parse as an ISO date (YYYY-MM-DD); a missing attribute gives an
        // empty string, which is invalid.
        QVERIFY(QDate::fromString(release->attributes.value(QLatin1String("date")).toString(), Qt::ISODate).isValid());
        const std::optional<Element> license = firstElement(metainfo, QStringLiteral("project_license"));
        QVERIFY(license);
        // The licence element must hold some text.
        QVERIFY(!license->text.isEmpty());
    }

    // What is installed carries no symbols or debugging data: those are what made
    // the program over 100 MB.
    void binariesAreStripped_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << HALVERY_INSTALLED_PROGRAM;
        QTest::newRow("report renderer") << HALVERY_INSTALLED_PLUGIN;
    }
    void binariesAreStripped()
    {
        QFETCH(QString, path);
        const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
        QVERIFY2(!readelf.isEmpty(), "readelf (binutils) is missing: run scripts/install-deps");
        // `--wide` keeps each section header on one untruncated line.
        const Run sections = run(readelf, {QStringLiteral("--section-headers"), QStringLiteral("--wide"), installed(path)});
        QCOMPARE(sections.exitCode, 0);
        // Proves readelf actually listed sections, so the absence checks below mean something.
        QVERIFY2(sections.output.contains(QStringLiteral(".text")), qPrintable(sections.output));
        // The trailing space demands the whole section name followed by the column's padding, so a
        // longer name that merely begins the same way is not counted.
        for (const QString &section : {QStringLiteral(".symtab"), QStringLiteral(".debug_info")})
            QVERIFY2(!sections.output.contains(section + QLatin1Char(' ')), qPrintable(section));
    }

    // Starting the program loads no part of the web engine, built or installed: only
    // exporting a report does, through the plug-in.
    void programDoesNotLoadTheWebEngine_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("built") << QStringLiteral(HALVERY_BUILT_PROGRAM);
        // The built program and the installed copy are both checked, since install-time processing
        // could change what either links.
        QTest::newRow("installed") << installed(QStringLiteral(HALVERY_INSTALLED_PROGRAM));
    }
    void programDoesNotLoadTheWebEngine()
    {
        QFETCH(QString, program);
        const QString ldd = QStandardPaths::findExecutable(QStringLiteral("ldd"));
        QVERIFY(!ldd.isEmpty());
        // ldd lists the libraries linked at load time; what QPluginLoader loads later does not
        // appear.
        const Run libraries = run(ldd, {program});
        QCOMPARE(libraries.exitCode, 0);
        // Qt Quick must appear, showing ldd really resolved the program's dependencies.
        QVERIFY2(libraries.output.contains(QStringLiteral("libQt6Quick.so")), qPrintable(libraries.output));
        // Any library whose name contains "WebEngine" fails the row.
        QVERIFY2(!libraries.output.contains(QStringLiteral("WebEngine")), qPrintable(libraries.output));
    }

    // The installed program finds the installed plug-in where it looks for it, and
    // the plug-in, stripped as it is, makes a PDF.
    void installedProgramFindsTheRenderer()
    {
        const QString programFolder = QFileInfo(installed(QStringLiteral(HALVERY_INSTALLED_PROGRAM))).absolutePath();
        const QStringList files = PluginPdfRenderer::pluginFiles(programFolder);
        // Outside the build folder only the installed place is looked at.
        QCOMPARE(files, QStringList{QFileInfo(installed(QStringLiteral(HALVERY_INSTALLED_PLUGIN))).absoluteFilePath()});

        // Safe to take the first: a failed QCOMPARE above has already returned.
        QPluginLoader loader(files.first());
        // Null when the plug-in cannot be loaded or its root object is not an HtmlToPdfFactory;
        // errorString says why.
        auto *factory = qobject_cast<HtmlToPdfFactory *>(loader.instance());
        QVERIFY2(factory, qPrintable(loader.errorString()));
        std::unique_ptr<HtmlToPdf> renderer = factory->create();
        QVERIFY(renderer);
        std::optional<QByteArray> pdf;
        renderer->render(QStringLiteral("<!doctype html><html><body><h1>Halvery</h1></body></html>"),
                         [&pdf](const QByteArray &made) { pdf = made; });
        // Spins the event loop for up to 120 s until the callback has stored the bytes.
        QTRY_VERIFY_WITH_TIMEOUT(pdf, 120000);
        // Every PDF file begins with the "%PDF" header.
        QVERIFY(pdf->startsWith("%PDF"));
        // The renderer is destroyed before the loader and the captured pdf leave scope.
        renderer.reset();
    }

    // The icon is the brand mark: a tile in the indigo-to-violet gradient with white
    // arcs, inside a transparent margin.
    void iconIsTheMark()
    {
        // The SVG is rasterised at its own size by Qt's image-format plug-in; a null image means
        // it could not be read.
        QImage icon(installed(QStringLiteral("share/icons/hicolor/scalable/apps/app.halvery.Halvery.svg")));
        QVERIFY2(!icon.isNull(), "the SVG image plug-in (libqt6svg6) is needed to read the icon");
        QCOMPARE(icon.size(), QSize(128, 128));
        // (2, 2) lies in the transparent margin.
        QCOMPARE(icon.pixelColor(2, 2).alpha(), 0);                // margin
        const QColor topLeft = icon.pixelColor(20, 20);            // tile, indigo end
        const QColor bottomRight = icon.pixelColor(110, 110);      // tile, violet end
        // Indigo end: strong blue, little red.
        QVERIFY(topLeft.blue() > 200 && topLeft.red() < 120);
        // Violet end: still strong blue, but less green than the indigo corner.
        QVERIFY(bottomRight.blue() > 200 && bottomRight.green() < topLeft.green());
        // Centre (64, 64), 38 px straight down lands on the outer arc, which must be near white.
        const QColor arc = icon.pixelColor(64, 64 + 38);           // outer arc at 6 o'clock
        QVERIFY(arc.red() > 240 && arc.green() > 240 && arc.blue() > 240);
        // Offset by 27 on both axes, about 38 px from the centre (27·√2 ≈ 38.2), the outer arc's
        // radius; here the arc leaves a gap, so tile colour with little red shows instead of
        // white.
        QVERIFY(icon.pixelColor(64 - 27, 64 - 27).red() < 140);    // the gap at the upper left
    }
};

int main(int argc, char **argv)
{
    // Must run before the QApplication is constructed, as its own comment says.
    platform::prepareWebRendering(); // before the application exists
    QApplication app(argc, argv);
    TestInstall test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_install.moc"
