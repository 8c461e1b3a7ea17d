/*
 * Shows the data sources whose driver is QV7 and passes the add, configure and remove actions to
 * the ODBC installer. refresh() rebuilds the list from odbc.ini, and the three actions end with
 * it, so the window shows what the file holds rather than what the installer call reported.
 * Configure and remove take their target from selectedName(), and updateButtons() disables both
 * buttons while that name is empty. The installer receives the name as an attribute list built by
 * attributeString().
 */
#include "apps/qv7dsn/dsnwindow.h"

#include <odbcinst.h>
#include <strings.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "libs/clientutil/odbcprofile.h"

namespace {

const char kOdbcIni[] = "odbc.ini";

// A data source uses the QV7 driver when it names it by description or by
// the driver's file.
bool usesQv7Driver(const std::string &driver)
{
    // The description matches in any letter case, while the file name below has to match exactly.
    if (strcasecmp(driver.c_str(), QV7DSN_DRIVER) == 0)
        return true;
    // Compares what follows the last slash: in "/usr/lib/libqv7odbc.so" the slash is at 8, so the
    // comparison starts at 9. A bare file name has no slash and is compared from 0.
    size_t slash = driver.rfind('/');
    return driver.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "libqv7odbc.so") == 0;
}

// Builds the attribute list for SQLConfigDataSource: null-terminated pairs, closed by one more
// null. "Sales" gives "DSN=Sales" and two nulls. An empty name gives a single null, and c_str()
// supplies the one after it. The nulls are part of the string, so it must be built with += and not
// from a C literal.
std::string attributeString(const QString &name)
{
    std::string text;
    if (!name.isEmpty()) {
        text = "DSN=" + name.toUtf8().toStdString();
        text += '\0';
    }
    text += '\0';
    return text;
}

} // namespace

// The widgets are created without a parent; installing the layout on this window makes it their
// owner. list_, configure_ and remove_ must all exist before refresh() runs at the end, because it
// fills the list and then sets both buttons.
DsnWindow::DsnWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("QV7 Data Sources"));
    list_ = new QTreeWidget;
    list_->setObjectName(QStringLiteral("dataSources"));
    list_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Description")});
    list_->setRootIsDecorated(false);
    list_->header()->setStretchLastSection(true);
    auto *add = new QPushButton(QStringLiteral("&Add..."));
    add->setObjectName(QStringLiteral("add"));
    configure_ = new QPushButton(QStringLiteral("&Configure..."));
    configure_->setObjectName(QStringLiteral("configure"));
    remove_ = new QPushButton(QStringLiteral("&Remove"));
    remove_->setObjectName(QStringLiteral("remove"));
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("close"));

    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {add, configure_, remove_})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    resize(520, 300);

    connect(add, &QPushButton::clicked, this, [this] { addDataSource(); });
    connect(configure_, &QPushButton::clicked, this, [this] { configureDataSource(); });
    connect(remove_, &QPushButton::clicked, this, [this] { removeDataSource(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(list_, &QTreeWidget::itemActivated, this, [this] { configureDataSource(); });
    refresh();
}

void DsnWindow::refresh()
{
    // Taken before clear(), which deletes the items the name is read from. A data source that is
    // gone after the rebuild is simply not selected again.
    const QString selected = selectedName();
    list_->clear();
    std::vector<std::string> names;
    profile_names(nullptr, kOdbcIni, &names);
    for (const std::string &section : names) {
        const char *name = section.c_str();
        // These two sections of odbc.ini hold general settings and the index of data sources, so
        // they are not data sources themselves.
        if (strcasecmp(name, "ODBC") == 0 || strcasecmp(name, "ODBC Data Sources") == 0)
            continue;
        if (!usesQv7Driver(profile_value(name, "Driver", "", kOdbcIni)))
            continue;
        auto *item = new QTreeWidgetItem(list_, {QString::fromUtf8(name),
                                                 QString::fromUtf8(profile_value(name, "Description", "", kOdbcIni).c_str())});
        if (item->text(0) == selected)
            list_->setCurrentItem(item);
    }
    updateButtons();
}

QString DsnWindow::selectedName() const
{
    QTreeWidgetItem *item = list_->currentItem();
    // The current item can be deselected and still be current, so both conditions are needed
    // before its name counts.
    return item && item->isSelected() ? item->text(0) : QString();
}

void DsnWindow::updateButtons()
{
    bool any = !selectedName().isEmpty();
    configure_->setEnabled(any);
    remove_->setEnabled(any);
}

void DsnWindow::reportFailure(const QString &action)
{
    DWORD code = 0;
    char message[1024] = "";
    WORD length = 0;
    if (SQLInstallerError(1, &code, message, sizeof message, &length) != SQL_SUCCESS || !message[0])
        return;
    QMessageBox::warning(this, windowTitle(), action + QStringLiteral(": ") + QString::fromUtf8(message));
}

void DsnWindow::addDataSource()
{
    // With no DSN attribute, the name is left to be chosen in the dialog.
    std::string attributes = attributeString(QString());
    if (!SQLConfigDataSource(this, ODBC_ADD_DSN, QV7DSN_DRIVER, attributes.c_str()))
        reportFailure(QStringLiteral("Could not add a data source"));
    refresh();
}

void DsnWindow::configureDataSource()
{
    const QString name = selectedName();
    // Activating an item and calling this public method both bypass the disabled button, so the
    // empty name is caught here as well.
    if (name.isEmpty())
        return;
    std::string attributes = attributeString(name);
    if (!SQLConfigDataSource(this, ODBC_CONFIG_DSN, QV7DSN_DRIVER, attributes.c_str()))
        reportFailure(QStringLiteral("Could not configure %1").arg(name));
    refresh();
}

void DsnWindow::removeDataSource()
{
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    if (QMessageBox::question(this, windowTitle(), QStringLiteral("Remove the data source \"%1\"?").arg(name)) !=
        QMessageBox::Yes)
        return;
    std::string attributes = attributeString(name);
    if (!SQLConfigDataSource(this, ODBC_REMOVE_DSN, QV7DSN_DRIVER, attributes.c_str()))
        reportFailure(QStringLiteral("Could not remove %1").arg(name));
    refresh();
}
