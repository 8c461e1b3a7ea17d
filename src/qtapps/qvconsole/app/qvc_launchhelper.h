// The single-instance launcher. A console started with file names first
// offers them to a console of the same user that already runs, over a
// local socket, and exits when one took them; LaunchHelper is the running
// console's side, which opens the files it is sent.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QTimer;
class QvApplication;

// The display this console shows on: WAYLAND_DISPLAY, else DISPLAY without
// its screen number, else the platform's name (such as "offscreen"), in
// characters a file name can hold.
QString startupDisplayName();

// "qvconsole-startup-", the user id, "-" and the display, so that a file
// named on one display opens on that display; QVCONSOLE_STARTUP_SOCKET
// when set.
QString startupSocketName();

// The user id of the process at the other end of a connected local socket,
// or -1 when it cannot be told.
long localPeerUserId(QLocalSocket *socket);

// Sends the names, made absolute and joined by line feeds, to a running
// console of this user on this display.
// False when none is listening (or the one listening belongs to another
// user): the caller then starts as the running console itself.
bool handFilesToRunningConsole(const QStringList &files);

class LaunchHelper : public QObject
{
    Q_OBJECT

public:
    explicit LaunchHelper(QvApplication *application);
    ~LaunchHelper() override;

    // Whose main window receives the files; null while there is none.
    void setApplication(QvApplication *owner) { application = owner; }
    bool isListening() const;
    // The socket's path in the file system.
    QString fullServerName() const;
    // The main window is there: messages that came before it are served.
    void mainWindowRegistered();
    // How many connections are still being read.
    qsizetype openHandOvers() const { return readers.size(); }

    // A message may not exceed this, and must be complete within the time.
    static constexpr qint64 maxMessageBytes = 1 << 20;
    static constexpr int readTimeoutMs = 30000;

private slots:
    void newConnection();

private:
    struct Reader;
    void readAvailable(Reader *reader);
    void finish(Reader *reader);
    void timedOut(Reader *reader);
    void serve(const QByteArray &message);
    void log(const QString &text);

    QvApplication *application;
    QLocalServer *server;
    QList<Reader *> readers;
    QList<QByteArray> waiting;
};
