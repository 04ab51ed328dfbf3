#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#ifndef HALVERY_BUILD_DIR
#error "HALVERY_BUILD_DIR and CMAKE_COMMAND_PATH are set by the build"
#endif

namespace {
const QString kId = QStringLiteral("app.halvery.Halvery");

struct Run
{
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}
} // namespace

// `cmake --install` lays the program out where a desktop finds it: the program, its
// launcher, its icon and its AppStream entry, each accepted by the desktop's tools.
class TestInstall : public QObject
{
    Q_OBJECT
    QTemporaryDir m_prefix;

    QString installed(const QString &relative) const { return m_prefix.filePath(relative); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        const Run install = run(QStringLiteral(CMAKE_COMMAND_PATH),
                                {QStringLiteral("--install"), QStringLiteral(HALVERY_BUILD_DIR),
                                 QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY2(install.exitCode == 0, qPrintable(install.output));
    }

    void layout_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << "bin/halvery";
        QTest::newRow("launcher") << "share/applications/app.halvery.Halvery.desktop";
        QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/app.halvery.Halvery.svg";
        QTest::newRow("AppStream entry") << "share/metainfo/app.halvery.Halvery.metainfo.xml";
    }
    void layout()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(installed(path)).isFile(), qPrintable(path));
        if (path.startsWith(QLatin1String("bin/")))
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
        const QString program = QStandardPaths::findExecutable(tool);
        QVERIFY2(!program.isEmpty(), qPrintable(tool + QStringLiteral(" is missing: run scripts/install-deps")));
        const Run check = run(program, arguments << installed(file));
        QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    }

    // The three files name each other and the program consistently.
    void filesAgree()
    {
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
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString name = xml.name().toString();
            if (wanted.contains(name) && !seen.contains(name))
                seen.insert(name, xml.readElementText().simplified());
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(seen.value(QStringLiteral("id")), kId);
        QCOMPARE(seen.value(QStringLiteral("launchable")), kId + QStringLiteral(".desktop"));
        QCOMPARE(seen.value(QStringLiteral("binary")), QStringLiteral("halvery"));
        QVERIFY(seen.value(QStringLiteral("p")).contains(QStringLiteral("frees space safely")));
        QVERIFY(seen.value(QStringLiteral("image")).startsWith(QStringLiteral("https://")));
    }

    // The icon is the brand mark: a tile in the indigo-to-violet gradient with white
    // arcs, inside a transparent margin.
    void iconIsTheMark()
    {
        QImage icon(installed(QStringLiteral("share/icons/hicolor/scalable/apps/app.halvery.Halvery.svg")));
        QVERIFY2(!icon.isNull(), "the SVG image plug-in (libqt6svg6) is needed to read the icon");
        QCOMPARE(icon.size(), QSize(128, 128));
        QCOMPARE(icon.pixelColor(2, 2).alpha(), 0);                // margin
        const QColor topLeft = icon.pixelColor(20, 20);            // tile, indigo end
        const QColor bottomRight = icon.pixelColor(110, 110);      // tile, violet end
        QVERIFY(topLeft.blue() > 200 && topLeft.red() < 120);
        QVERIFY(bottomRight.blue() > 200 && bottomRight.green() < topLeft.green());
        const QColor arc = icon.pixelColor(64, 64 + 38);           // outer arc at 6 o'clock
        QVERIFY(arc.red() > 240 && arc.green() > 240 && arc.blue() > 240);
        QVERIFY(icon.pixelColor(64 - 27, 64 - 27).red() < 140);    // the gap at the upper left
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
