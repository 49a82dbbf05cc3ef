/*
 * Runs weston as a child process for the life of one object. The constructor does all the starting
 * and blocks until the socket file appears in the temporary folder or the attempt fails, so
 * callers test running() straight afterwards and read whyNot() when it is false. After that,
 * addTo() prepares the environment of a child client and addToThisProcess() that of the test
 * itself, both pointing at the same folder and socket name.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

// A Wayland compositor with no screen (Weston's headless back end) in a private runtime folder,
// stopped with the object. Start it before the QGuiApplication that is to use it.
class HeadlessCompositor {
public:
    static constexpr const char *SocketName = "czatowik-test";

    HeadlessCompositor()
    {
        const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
        if (weston.isEmpty()) {
            m_why = QStringLiteral("weston is not installed");
            return;
        }
        if (!m_runtime.isValid()) {
            m_why = QStringLiteral("no temporary folder");
            return;
        }
        // Wayland clients refuse a runtime folder that others can read.
        QFile::setPermissions(m_runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DISPLAY"));
        m_process.setProcessEnvironment(env);
        // Merged so that the readAll() below also picks up what weston wrote to standard error.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(weston,
                        {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + SocketName,
                         QStringLiteral("--no-config"), QStringLiteral("--idle-time=0")});
        const QString socket = QDir(m_runtime.path()).filePath(QString::fromLatin1(SocketName));
        // At most 100 rounds of 100 ms, about 10 s. waitForFinished() is both the pause and the
        // check for an early exit; the state test ends the loop when weston could not be launched
        // at all, where that call returns false at once.
        for (int waited = 0; waited < 100 && !QFile::exists(socket); ++waited) {
            if (m_process.state() == QProcess::NotRunning || m_process.waitForFinished(100))
                break;
        }
        if (!QFile::exists(socket)) {
            m_why = QStringLiteral("weston did not start: ") + QString::fromLocal8Bit(m_process.readAll());
            stop();
        }
    }
    ~HeadlessCompositor() { stop(); }
    HeadlessCompositor(const HeadlessCompositor &) = delete;
    HeadlessCompositor &operator=(const HeadlessCompositor &) = delete;

    bool running() const { return m_process.state() == QProcess::Running; }
    QString whyNot() const { return m_why; }
    QString runtimeDir() const { return m_runtime.path(); }

    // What a client needs in its environment to find this compositor.
    void addTo(QProcessEnvironment &env) const
    {
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(SocketName));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.remove(QStringLiteral("DISPLAY"));
    }
    // The same for this process, before its application object exists.
    void addToThisProcess() const
    {
        qputenv("XDG_RUNTIME_DIR", runtimeDir().toLocal8Bit());
        qputenv("WAYLAND_DISPLAY", SocketName);
        qputenv("QT_QPA_PLATFORM", "wayland");
        qunsetenv("DISPLAY");
    }

private:
    // Asks first, then kills after 5 s. A second call, from the destructor after a failed start,
    // returns at the state check.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Declared before m_process, so it is destroyed after it and the folder outlasts the process
    // using it.
    QTemporaryDir m_runtime;
    QProcess m_process;
    // Set only by the constructor; stays empty if weston exits later.
    QString m_why;
};
