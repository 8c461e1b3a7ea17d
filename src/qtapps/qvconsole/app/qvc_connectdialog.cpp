/*
 * Gathers what is needed to open a connection and hands it out through plain getters. Row 0 of the
 * server list stands for "by address" and the data sources follow from row 1; useDSN and
 * serverChanged both rest on that order. The constructor fills the fields from the configuration,
 * which is read but not written here. The "..." button starts a separate program, and the dialog
 * stays disabled from then until odbcDone runs.
 */
#include "qtapps/qvconsole/app/qvc_connectdialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"

QString ConnectDialog::administratorPath()
{
    // A directory of that name, or a file that may not be executed, counts as missing; the empty
    // result then keeps the "..." button from being created.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/qv7dsn");
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable() ? path : QString();
}

ConnectDialog::ConnectDialog(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    adminPath = administratorPath();

    QvApplication *application = QvApplication::instance();
    const QStringList dataSources = application->dataSourceNames();
    Configuration *configuration = application->configuration();
    const QString lastServer = configuration->getString("connections/lastconnection@server", "");
    const QString lastUser = configuration->getString("connections/lastconnection@userid", "");
    const QString lastAddress = configuration->getString("connections/lastconnection@address", "");
    const QString lastPort = configuration->getString("connections/lastconnection@port", "");
    const QString defaultPort = configuration->getString("connections/default@port", "6550");

    auto *cancelButton = new QPushButton(tr("Cancel"));
    auto *okButton = new QPushButton(tr("Ok"));
    cancelButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    okButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(okButton);
    buttonRow->addWidget(cancelButton);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    serverList = new QComboBox;
    if (!adminPath.isEmpty()) {
        adminButton = new QPushButton(QStringLiteral("..."));
        adminButton->setFixedSize(20, 20);
    }
    driverList = new QComboBox;
    addressField = new QLineEdit;
    addressField->setMaximumWidth(92);
    if (!lastAddress.isEmpty())
        addressField->setText(lastAddress);
    portField = new QLineEdit;
    portField->setMaximumWidth(48);
    // The last port wins over the configured default, which itself falls back to 6550.
    portField->setText(lastPort.isEmpty() ? defaultPort : lastPort);
    userField = new QLineEdit;
    if (!lastUser.isEmpty())
        userField->setText(lastUser);
    passwordField = new QLineEdit;
    passwordField->setEchoMode(QLineEdit::Password);

    driverList->addItems(application->driverNames());
    fillServers(dataSources);
    if (!lastServer.isEmpty()) {
        // Row 0 is the address entry, so the data source at index 1 is at row 2. One that no
        // longer exists gives -1, and row 0 stays selected.
        const int position = dataSources.indexOf(lastServer);
        if (position >= 0)
            serverList->setCurrentIndex(position + 1);
    }
    hadLastConnection = !lastServer.isEmpty() || !lastAddress.isEmpty();
    // The signal is connected further down, so the fields' first enabled state has to be set by
    // hand.
    serverChanged(serverList->currentIndex());

    auto *group = new QGroupBox(tr("Connection Details"));
    auto *grid = new QGridLayout(group);
    grid->addWidget(new QLabel(tr("Server:")), 0, 0);
    if (!adminPath.isEmpty()) {
        grid->addWidget(serverList, 0, 1, 1, 3);
        grid->addWidget(adminButton, 0, 4);
    } else {
        grid->addWidget(serverList, 0, 1, 1, 4);
    }
    grid->addWidget(new QLabel(tr("Driver:")), 1, 0);
    grid->addWidget(driverList, 1, 1, 1, 4);
    grid->addWidget(new QLabel(tr("Address:")), 2, 0);
    grid->addWidget(addressField, 2, 1);
    grid->addWidget(new QLabel(tr("Port:")), 2, 2);
    grid->addWidget(portField, 2, 3);
    grid->addWidget(new QLabel(tr("User Id:")), 3, 0);
    grid->addWidget(userField, 3, 1, 1, 4);
    grid->addWidget(new QLabel(tr("Password:")), 4, 0);
    grid->addWidget(passwordField, 4, 1, 1, 4);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch();
    layout->addLayout(buttonRow);
    setWindowTitle(tr("Connect to server"));
    if (parent)
        move(parent->pos() + QPoint(50, 100));

    connect(serverList, &QComboBox::currentIndexChanged, this, &ConnectDialog::serverChanged);
    if (adminButton)
        connect(adminButton, &QPushButton::clicked, this, &ConnectDialog::odbcConfig);
}

ConnectDialog::~ConnectDialog()
{
    // Destroying a QProcess kills its running program and waits for it, so a running one is first
    // taken out of the dialog's children. The signal is cut before that, so that odbcDone cannot
    // reach a dialog being destroyed.
    if (adminProcess) {
        // Leaving a running program behind is better than blocking on it.
        adminProcess->disconnect(this);
        if (adminProcess->state() != QProcess::NotRunning)
            adminProcess->setParent(nullptr);
        else
            delete adminProcess;
    }
}

void ConnectDialog::fillServers(const QStringList &dataSources)
{
    serverList->clear();
    serverList->addItem(tr("Specify address and port"));
    serverList->addItems(dataSources);
}

// When this is false, server() returns the text of the address entry, and driver(), address() and
// port() hold the choice instead.
bool ConnectDialog::useDSN() const
{
    return serverList->currentIndex() != 0;
}

QString ConnectDialog::server() const
{
    return serverList->currentText();
}

QString ConnectDialog::userId() const
{
    return userField->text();
}

QString ConnectDialog::password() const
{
    return passwordField->text();
}

QString ConnectDialog::driver() const
{
    return driverList->currentText();
}

QString ConnectDialog::address() const
{
    return addressField->text();
}

int ConnectDialog::port() const
{
    // An empty field, or text that is not a whole decimal number, gives 0.
    return portField->text().toInt(nullptr, 10);
}

void ConnectDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The password is not read from the configuration, so with a remembered connection it is the
    // field left to fill.
    if (hadLastConnection)
        passwordField->setFocus();
}

void ConnectDialog::serverChanged(int)
{
    // Reads the list's current row and ignores the argument, so the signal and direct calls give
    // the same result.
    const bool byAddress = serverList->currentIndex() == 0;
    driverList->setEnabled(byAddress);
    addressField->setEnabled(byAddress);
    portField->setEnabled(byAddress);
}

void ConnectDialog::odbcConfig()
{
    if (adminPath.isEmpty())
        return;
    // The process object of an earlier run is kept until here; on the first run this deletes null,
    // which does nothing.
    delete adminProcess;
    adminProcess = new QProcess(this);
    connect(adminProcess, &QProcess::finished, this, &ConnectDialog::odbcDone);
    // The absolute path found beside the console: never a shell, never PATH.
    adminProcess->start(adminPath, QStringList(), QIODevice::ReadWrite);
    // Waits without a time limit until the start succeeds or fails. A program that fails to start
    // emits no finished signal, so the dialog may be disabled only after a success; otherwise
    // nothing would enable it again.
    if (adminProcess->waitForStarted(-1)) {
        setEnabled(false);
        adminButton->setEnabled(false);
    }
}

void ConnectDialog::odbcDone(int exitCode, QProcess::ExitStatus status)
{
    // Any other end leaves the list and the selection as they were. After a reload the rows may
    // have moved, so the selection returns to the address entry.
    if (status == QProcess::NormalExit && exitCode == 0) {
        fillServers(QvApplication::instance()->dataSourceNames());
        serverList->setCurrentIndex(0);
        serverChanged(0);
    }
    // Done however the program ended. The button was disabled on its own account, so enabling the
    // dialog does not bring it back; for the same reason fields disabled by serverChanged stay
    // disabled.
    setEnabled(true);
    if (adminButton)
        adminButton->setEnabled(true);
}
