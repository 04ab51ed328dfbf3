// The other writer of a settings file, started by tst_userdefaults: this program's own
// store, or a plain QSettings as a script uses it. Once the file <go> exists it sets
// <count> keys "<prefix>.<n>" one at a time, each saved at once, and ends with 0 only
// when every set said it was saved. With "hold" it takes the file's lock as QSettings
// does, says "held" and keeps it until it is killed.
//
//     settings_writer ours|qsettings <settings file> <prefix> <count> <go>
//     settings_writer hold <settings file>

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("hold")) {
        QLockFile lock(args.at(2) + QStringLiteral(".lock"));
        if (!lock.tryLock(0))
            return 1;
        std::printf("held\n");
        std::fflush(stdout);
        QThread::sleep(600);
        return 0;
    }
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: settings_writer ours|qsettings <file> <prefix> <count> <go>\n"
                             "       settings_writer hold <file>\n");
        return 2;
    }
    const bool ours = args.at(1) == QLatin1String("ours");
    const QString path = args.at(2);
    const QString prefix = args.at(3);
    const int count = args.at(4).toInt();
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(args.at(5))) {
        if (waited.elapsed() > 30000)
            return 3;
        QThread::usleep(200);
    }

    int saved = 0;
    if (ours)
        platform::UserDefaults::setFilePathForTesting(path);
    for (int n = 0; n < count; ++n) {
        const QString key = prefix + QLatin1Char('.') + QString::number(n);
        const QString value = QStringLiteral("value %1 of %2").arg(n).arg(prefix);
        if (ours) {
            saved += platform::UserDefaults::standard().setString(key, value) ? 1 : 0;
        } else {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(key, value);
            settings.sync();
            saved += settings.status() == QSettings::NoError ? 1 : 0;
        }
    }
    std::printf("%d of %d saved\n", saved, count);
    return saved == count ? 0 : 1;
}
