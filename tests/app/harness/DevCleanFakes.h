#pragma once

#include "ScreenHarness.h"
#include "TestEnv.h"

#include "finders/DevDeepClean.h"
#include "finders/NodeModulesFinding.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QWaitCondition>
#include <memory>

// Stops background work at a point of the test's choosing until it is opened, so
// an operation is certainly still running. Only the work that passes it waits:
// the rest of the thread pool (which the scene's painting uses too) stays free.
class WorkGate
{
public:
    void close()
    {
        QMutexLocker lock(&m_mutex);
        m_closed = true;
    }
    void open()
    {
        QMutexLocker lock(&m_mutex);
        m_closed = false;
        m_opened.wakeAll();
    }
    // Called from the background work: waits while the gate is closed.
    void pass()
    {
        QMutexLocker lock(&m_mutex);
        while (m_closed)
            m_opened.wait(&m_mutex);
    }

private:
    QMutex m_mutex;
    QWaitCondition m_opened;
    bool m_closed = false;
};

// Stand-ins for the developer tools the Dev Clean screen drives: the Docker client
// and the simulator tool of tests/fixtures/bin, each reading its texts from (and
// logging its calls to) a folder of its own inside the test's temporary root, and a
// fixed list of node_modules findings in place of the walk over the home folder.
//
//     DevCleanFakes fakes(env);
//     fakes.setDockerReport(R"({"Reclaimable":"1.5GB"})");
//     fakes.findings->append(…);
//     ScreenHarness h(fakes.options());
class DevCleanFakes
{
public:
    explicit DevCleanFakes(const TestEnv &env)
        : m_docker(env.root() + QStringLiteral("/fake-docker"))
        , m_xcrun(env.root() + QStringLiteral("/fake-xcrun"))
    {
        QDir().mkpath(m_docker);
        QDir().mkpath(m_xcrun);
        qputenv("HALVERY_FAKE_DOCKER_DIR", QFile::encodeName(m_docker));
        qputenv("HALVERY_FAKE_XCRUN_DIR", QFile::encodeName(m_xcrun));
        setDockerMode("ready");
        qputenv("HALVERY_FAKE_XCRUN_MODE", "ready");
    }
    ~DevCleanFakes()
    {
        searchGate->open();
        removalGate->open();
        qunsetenv("HALVERY_FAKE_DOCKER_DIR");
        qunsetenv("HALVERY_FAKE_DOCKER_MODE");
        qunsetenv("HALVERY_FAKE_XCRUN_DIR");
        qunsetenv("HALVERY_FAKE_XCRUN_MODE");
    }
    DevCleanFakes(const DevCleanFakes &) = delete;
    DevCleanFakes &operator=(const DevCleanFakes &) = delete;

    // What a scan's node_modules search finds; tests may change it between scans.
    std::shared_ptr<QList<NodeModulesFinding>> findings = std::make_shared<QList<NodeModulesFinding>>();
    // The search and each node_modules removal pass these first.
    std::shared_ptr<WorkGate> searchGate = std::make_shared<WorkGate>();
    std::shared_ptr<WorkGate> removalGate = std::make_shared<WorkGate>();
    // False: no Docker client anywhere.
    bool dockerInstalled = true;
    // False: the real walk over the home folder instead of `findings`.
    bool fixedFindings = true;

    // "ready", "notrunning", "prunefail", … (see tests/fixtures/bin/docker).
    static void setDockerMode(const QByteArray &mode) { qputenv("HALVERY_FAKE_DOCKER_MODE", mode); }
    void setDockerReport(const QByteArray &text) const { write(m_docker, QStringLiteral("df.txt"), text); }
    void setPruneOutput(const QByteArray &text) const { write(m_docker, QStringLiteral("prune.txt"), text); }
    // runtimes.json, devices.json, refuse-<id>, … (see tests/fixtures/bin/xcrun).
    void setXcrunFile(const QString &name, const QByteArray &text) const { write(m_xcrun, name, text); }

    // What each tool was asked, one call a line.
    QStringList dockerCalls() const { return calls(m_docker); }
    QStringList xcrunCalls() const { return calls(m_xcrun); }

    // The harness's options with these fakes in place of the tools and the walk.
    ServiceOptions options() const
    {
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.devTools.dockerCandidates = {dockerInstalled ? TestEnv::fixture(QStringLiteral("bin/docker"))
                                                             : m_docker + QStringLiteral("/no-such-client")};
        options.devTools.xcrun = TestEnv::fixture(QStringLiteral("bin/xcrun"));
        const std::shared_ptr<const QList<NodeModulesFinding>> list = fixedFindings ? findings : nullptr;
        options.devTools.nodeModulesSearch = [list, gate = searchGate](const QString &home) {
            gate->pass();
            return list ? *list : nodemodules::findNodeModules(home);
        };
        return options;
    }

    // Makes the service's node_modules removals pass `removalGate` first.
    void gateRemovals(DevDeepClean &dev) const
    {
        dev.setFolderRemoverForTesting([gate = removalGate](const QByteArray &rawPath, platform::fs::Identity expected, bool immediately) {
            gate->pass();
            return DevDeepClean::removeNodeModulesFolder(rawPath, expected, immediately);
        });
    }

    // A device list with `unavailable` devices whose runtime is gone and one that works.
    static QByteArray devices(int unavailable)
    {
        QByteArray list = R"({"name": "iPhone 15", "isAvailable": true})";
        for (int i = 0; i < unavailable; ++i)
            list += R"(, {"name": "Old iPhone", "isAvailable": false})";
        return R"({"devices": {"com.apple.CoreSimulator.SimRuntime.iOS-17-2": [)" + list + "]}}";
    }

private:
    static void write(const QString &folder, const QString &name, const QByteArray &text)
    {
        QFile f(folder + QLatin1Char('/') + name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the fake tool's file %s", qPrintable(f.fileName()));
        f.write(text);
    }
    static QStringList calls(const QString &folder)
    {
        QFile f(folder + QStringLiteral("/calls.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString m_docker;
    QString m_xcrun;
};
