// The data-source window: lists the data sources of the QV7 driver and adds,
// configures or removes one through the ODBC installer, which shows the
// setup library's dialog with this window as its parent.
#pragma once

#include <QWidget>

class QPushButton;
class QTreeWidget;

#define QV7DSN_DRIVER "Brenvik QV7"

class DsnWindow : public QWidget {
public:
    explicit DsnWindow(QWidget *parent = nullptr);

    void refresh();
    void addDataSource();
    void configureDataSource();
    void removeDataSource();

    QTreeWidget *list() const { return list_; }

private:
    QString selectedName() const;
    // Shows the installer's error, if it has one (a cancelled dialog has none).
    void reportFailure(const QString &action);
    void updateButtons();

    QTreeWidget *list_;
    QPushButton *configure_, *remove_;
};
