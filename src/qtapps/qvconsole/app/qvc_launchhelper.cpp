/*
 * Lets a second start hand its file names to a console that is already running. Both sides derive
 * the same socket name from environment, user id and display, and both check the peer's user id
 * before using the connection. The sender writes one message and disconnects; that disconnect is
 * the only end mark. On the receiving side newConnection() makes a Reader per connection,
 * readAvailable() collects its bytes, and finish() serves the message and deletes the Reader,
 * while a timeout or an oversized message drops it. Messages that arrive before there is a main
 * window wait until mainWindowRegistered() is called.
 */
#include "qtapps/qvconsole/app/qvc_launchhelper.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"

QString startupDisplayName()
{
    // A Wayland session's own name first: its X server, when it has one,
    // serves the same screens.
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) {
        display = qEnvironmentVariable("DISPLAY");
        // ":0.1" is a screen of the display ":0".
        const qsizetype screen = display.lastIndexOf(QLatin1Char('.'));
        // The dot counts only behind the last colon: in ":0.1" it is at 2 and the colon at 0,
        // which leaves ":0", while the dots of a host name in front of the colon stay.
        if (screen > display.lastIndexOf(QLatin1Char(':')) && display.contains(QLatin1Char(':')))
            display.truncate(screen);
    }
    if (display.isEmpty())
        display = QGuiApplication::platformName();
    if (display.isEmpty())
        display = QStringLiteral("nodisplay");
    // The name becomes part of a file name.
    for (QChar &c : display) {
        // "wayland-0" passes unchanged; a display given as a path, such as "/run/w0", becomes
        // "_run_w0", so no slash gets into the socket name.
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '-' ||
              u == '_' || u == ':'))
            c = QLatin1Char('_');
    }
    return display;
}

QString startupSocketName()
{
    const QString name = qEnvironmentVariable("QVCONSOLE_STARTUP_SOCKET");
    if (!name.isEmpty())
        return name;
    return QStringLiteral("qvconsole-startup-") + QString::number(getuid()) + QLatin1Char('-') +
           startupDisplayName();
}

long localPeerUserId(QLocalSocket *socket)
{
    struct ucred credentials = {};
    socklen_t size = sizeof credentials;
    const qintptr descriptor = socket->socketDescriptor();
    // SO_PEERCRED asks the kernel who is at the other end, so the answer does not depend on
    // anything the peer sends.
    if (descriptor < 0 || getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return -1;
    return long(credentials.uid);
}

bool handFilesToRunningConsole(const QStringList &files)
{
    QLocalSocket socket;
    socket.connectToServer(startupSocketName(), QIODevice::ReadWrite);
    // A local socket connects at once or not at all.
    if (!socket.waitForConnected(5000))
        return false;
    // Another user's process under our name must not receive our files.
    if (localPeerUserId(&socket) != long(getuid())) {
        socket.abort();
        return false;
    }
    // The running console has a folder of its own: names relative to ours
    // would be looked up there.
    QStringList absolute;
    for (const QString &file : files)
        absolute.append(QFileInfo(file).absoluteFilePath());
    socket.write(absolute.join(QLatin1Char('\n')).toUtf8());
    socket.flush();
    // Ends when the buffer is empty, or when 30 seconds pass without any bytes being written.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(30000)) {
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(30000);
    return true;
}

struct LaunchHelper::Reader
{
    QPointer<QLocalSocket> socket;
    QByteArray message;
    QTimer *timer = nullptr;
    bool dropped = false;
};

LaunchHelper::LaunchHelper(QvApplication *application) : application(application), server(new QLocalServer)
{
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = startupSocketName();
    if (!server->listen(name) && server->serverError() == QAbstractSocket::AddressInUseError) {
        // Only a socket that nobody answers on is stale and may go.
        QLocalSocket probe;
        probe.connectToServer(name);
        // A stale socket file keeps the address in use though no process listens. Only when the
        // probe fails is the file removed and listen() tried again; otherwise the other console
        // keeps the name and isListening() stays false here.
        if (!probe.waitForConnected(1000)) {
            QLocalServer::removeServer(name);
            server->listen(name);
        } else {
            probe.abort();
        }
    }
    connect(server, &QLocalServer::newConnection, this, &LaunchHelper::newConnection);
}

LaunchHelper::~LaunchHelper()
{
    // Taken out first: aborting a socket runs finish() at once, which
    // would serve a message cut short and delete the reader a second time.
    const QList<Reader *> open = std::exchange(readers, {});
    for (Reader *reader : open) {
        if (reader->socket)
            reader->socket->abort();
        delete reader;
    }
    delete server;
}

bool LaunchHelper::isListening() const
{
    return server->isListening();
}

QString LaunchHelper::fullServerName() const
{
    return server->fullServerName();
}

void LaunchHelper::newConnection()
{
    while (server->hasPendingConnections()) {
        QLocalSocket *socket = server->nextPendingConnection();
        // Connected before the user check, so that a refused socket is deleted too once abort()
        // disconnects it.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (localPeerUserId(socket) != long(getuid())) {
            socket->abort();
            continue;
        }
        auto *reader = new Reader;
        reader->socket = socket;
        // The timer is a child of the socket and goes with it; the Reader only points to it.
        reader->timer = new QTimer(socket);
        reader->timer->setSingleShot(true);
        readers.append(reader);
        connect(socket, &QLocalSocket::readyRead, this, [this, reader] { readAvailable(reader); });
        connect(socket, &QLocalSocket::disconnected, this, [this, reader] { finish(reader); });
        connect(reader->timer, &QTimer::timeout, this, [this, reader] { timedOut(reader); });
        reader->timer->start(readTimeoutMs);
        // Bytes or the disconnect may have come before the signals were connected, and those would
        // not be signalled again. The socket can still be asked for its state afterwards, because
        // deleteLater() waits for the event loop.
        readAvailable(reader);
        if (socket->state() == QLocalSocket::UnconnectedState)
            finish(reader);
    }
}

void LaunchHelper::readAvailable(Reader *reader)
{
    if (reader->dropped || !reader->socket)
        return;
    reader->message += reader->socket->readAll();
    if (reader->message.size() > maxMessageBytes) {
        log(QStringLiteral("dropped a start-up message of more than %1 bytes").arg(maxMessageBytes));
        // Set before abort(), which runs finish() at once: finish() must see the mark so as not to
        // serve the part read so far. The reader is deleted when abort() returns and may not be
        // used after it.
        reader->dropped = true;
        reader->socket->abort();
    }
}

void LaunchHelper::finish(Reader *reader)
{
    // The list decides who ends a reader: the first call takes it out, and a later or nested call
    // for the same pointer finds nothing and returns.
    if (!readers.removeOne(reader))
        return;
    if (!reader->dropped) {
        readAvailable(reader);
        // Asked again because the last read can itself exceed the limit and drop the message.
        if (!reader->dropped)
            serve(reader->message);
    }
    if (reader->timer)
        reader->timer->stop();
    delete reader;
}

void LaunchHelper::timedOut(Reader *reader)
{
    // The list is searched before the pointer is followed, so a reader that is already finished is
    // not touched.
    if (!readers.contains(reader) || !reader->socket)
        return;
    log(QStringLiteral("timed out reading socket ") +
        QString::fromLatin1(reader->socket->errorString().toLatin1()));
    reader->dropped = true;
    reader->socket->abort();
}

void LaunchHelper::serve(const QByteArray &message)
{
    MainWindow *window = application ? application->mainWindow() : nullptr;
    if (!window) {
        waiting.append(message);
        return;
    }
    DatabaseView *view = window->databaseView();
    const int nul = message.indexOf('\0');
    // Anything from the first NUL on is ignored: "a\nb\0c" opens the files a and b.
    const QString text = QString::fromUtf8(nul < 0 ? message : message.left(nul));
    log(QStringLiteral("recieved message '") + text + QLatin1Char('\''));
    if (!view)
        return;
    for (const QString &part : text.split(QLatin1Char('\n'))) {
        log(QStringLiteral("trying to open file '") + part + QLatin1Char('\''));
        view->openFile(part);
    }
}

void LaunchHelper::mainWindowRegistered()
{
    // Served from the event loop, once the window is built.
    QTimer::singleShot(0, this, [this] {
        // The list is emptied before serving, since serve() appends to it again if the window has
        // gone in the meantime.
        const QList<QByteArray> messages = std::exchange(waiting, {});
        for (const QByteArray &message : messages)
            serve(message);
    });
}

void LaunchHelper::log(const QString &text)
{
    if (MainWindow *window = application ? application->mainWindow() : nullptr)
        window->addLogMessage(text, QStringLiteral("General"), true);
}
