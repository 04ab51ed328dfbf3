#pragma once

#include "TestEnv.h"

#include "AutomationFakes.h"

#include "smartscan/SystemDataXRay.h"

#include <QCoro/QCoroTask>
#include <QFile>

#include <memory>

constexpr qint64 KiB = 1024;

// A home folder (and a stand-in for the system folders) laid out with the X-Ray's
// locations, an X-Ray over it with the fake Time Machine utility and a recording
// workspace. Sizes are whole 4 KiB blocks, so allocated sizes are exact.
struct XRayRig
{
    XRayRig()
    {
        qputenv("FAKE_TMUTIL_LOG", QFile::encodeName(tmutilLog()));
        qputenv("FAKE_TMUTIL_OUTPUT", QFile::encodeName(env.root() + QStringLiteral("/tmutil.out")));
        qunsetenv("FAKE_TMUTIL_FAIL");
        volume.set({qint64(100) << 30});
        rebuild(TestEnv::fixture(QStringLiteral("bin/tmutil")));
    }
    // A new X-Ray that runs `tool` as the Time Machine utility.
    void rebuild(const QString &tool)
    {
        SystemDataXRay::Options options;
        options.tmutilPath = tool;
        options.workspace = &workspace;
        options.systemRoot = systemRoot();
        xray = std::make_unique<SystemDataXRay>(env.home(), options);
    }
    ~XRayRig()
    {
        qunsetenv("FAKE_TMUTIL_LOG");
        qunsetenv("FAKE_TMUTIL_OUTPUT");
        qunsetenv("FAKE_TMUTIL_FAIL");
    }

    QString systemRoot() const { return env.root() + QStringLiteral("/system"); }
    QString tmutilLog() const { return env.root() + QStringLiteral("/tmutil.log"); }
    QString home(const QString &relative) const { return env.inHome(relative); }
    void file(const QString &relative, qint64 bytes) const { TestEnv::allocateFile(home(relative), bytes); }
    void systemFile(const QString &relative, qint64 bytes) const
    {
        TestEnv::allocateFile(systemRoot() + QLatin1Char('/') + relative, bytes);
    }
    void listSnapshots(int count) const
    {
        QFile f(env.root() + QStringLiteral("/tmutil.out"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        for (int i = 0; i < count; ++i)
            f.write(QStringLiteral("com.apple.TimeMachine.2024-01-%1-120000.local\n").arg(10 + i).toUtf8());
    }
    QStringList toolCalls() const
    {
        QFile f(tmutilLog());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The usual layout: every location but Mail holds something.
    void layOut() const
    {
        file(QStringLiteral("Library/Caches/com.app/a.bin"), 64 * KiB);
        file(QStringLiteral("Library/Caches/b.bin"), 64 * KiB);
        file(QStringLiteral("Library/Caches/.hidden-index"), 32 * KiB); // hidden files count
        file(QStringLiteral("Library/Logs/app.log"), 16 * KiB);
        file(QStringLiteral("Library/DiagnosticReports/crash.ips"), 16 * KiB);
        file(QStringLiteral("Library/Application Support/MobileSync/Backup/device1/Manifest.db"), 128 * KiB);
        file(QStringLiteral("Library/Application Support/SomeApp/data.db"), 64 * KiB);
        file(QStringLiteral("Library/Containers/com.other.app/Data/x.bin"), 64 * KiB);
        // The home Trash this program uses, with its info file; a folder named as
        // another system's Trash is nothing of ours and counts nowhere.
        file(QStringLiteral(".local/share/Trash/files/old.zip"), 48 * KiB);
        file(QStringLiteral(".local/share/Trash/info/old.zip.trashinfo"), 16 * KiB);
        file(QStringLiteral(".Trash/not-ours.zip"), 512 * KiB);
        file(QStringLiteral("Library/Developer/Xcode/DerivedData/App/build.o"), 160 * KiB);
        systemFile(QStringLiteral("Library/Caches/shared.bin"), 32 * KiB);
        systemFile(QStringLiteral("private/var/vm/swapfile0"), 64 * KiB);
        // Docker's image: 60 MiB long, 256 KiB of it on disk.
        const QString image = home(QStringLiteral("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw"));
        TestEnv::allocateFile(image, 256 * KiB);
        QFile raw(image);
        if (raw.open(QIODevice::ReadWrite))
            raw.resize(60 * 1024 * KiB);
    }

    void scan() const
    {
        QCoro::Task<void> scanning = xray->scan();
        QCoro::waitFor(scanning);
    }
    void perform(const XRaySlice &slice) const
    {
        QCoro::Task<void> acting = xray->perform(slice);
        QCoro::waitFor(acting);
    }
    XRaySlice slice(const QString &id) const
    {
        for (const XRaySlice &s : xray->slices()) {
            if (s.id == id)
                return s;
        }
        return {};
    }
    QStringList ids() const
    {
        QStringList list;
        for (const XRaySlice &s : xray->slices())
            list << s.id;
        return list;
    }

    TestEnv env;
    FakeVolume volume;
    RecordingWorkspace workspace;
    std::unique_ptr<SystemDataXRay> xray;
};
