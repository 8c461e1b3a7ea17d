// The inspector of a connector: its source, command, target and comment,
// each with an editor and a save button that sends one statement (names as
// quoted identifiers, texts as literals), and its privileges.
#pragma once

#include <QPointer>

#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"

class DataItem;
class DataItemWithMetadata;
class Metadata;
class PrivilegesTabWidget;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QueriedItem;

// The query of an object's comment in the comment table.
QueriedItem *objectCommentQuery(DataItemWithMetadata *object, int domain, const QString &text,
                                const QString &objectName, const QString &key);
// Shows the comment the query read (none without a row) as saved.
void showReadComment(DataItem *commentItem, QTextEdit *editor, QPushButton *save);

class ConnectorObjectView : public ObjectViewWidget
{
    Q_OBJECT

public:
    explicit ConnectorObjectView(DataItemWithMetadata *connector);
    ~ConnectorObjectView() override;

    Q_INVOKABLE void refresh() override;
    DataItem *displayedItem() override;
    void updateTab(int index, bool force);

    // For tests and scenes.
    QComboBox *sourceChooser() const { return sourceBox; }
    QTextEdit *commandEditor() const { return commandEdit; }
    QTextEdit *targetEditor() const { return targetEdit; }
    QTextEdit *commentEditor() const { return commentEdit; }
    QPushButton *button(const QString &text) const;
    QueriedItem *commentQuery() const { return commentItem; }

public slots:
    void itemChanged(DataItem *item);

private slots:
    void saveSource();
    void saveTarget();
    void saveCommand();
    void saveComment();
    void sourceChanged(int index);
    void targetChanged();
    void commandChanged();
    void commentChanged();
    void connectorCommentsItemChanged(DataItem *item);
    void tabChanged(int index);
    void collectionUpdated(DataItem *item);

protected:
    void customEvent(QEvent *event) override;

private:
    // keepEdits: editors with unsaved edits keep them.
    void fill(DataItem *item, bool keepEdits);
    void saveText(QTextEdit *editor, QPushButton *button, const char *word, int tag);

    QPointer<DataItemWithMetadata> connector;
    int currentTabIndex = 0;
    QueriedItem *commentItem = nullptr;
    QLineEdit *nameEdit = nullptr;
    QComboBox *sourceBox = nullptr;
    QTextEdit *commandEdit = nullptr;
    QTextEdit *targetEdit = nullptr;
    QTextEdit *commentEdit = nullptr;
    QPushButton *saveSourceButton = nullptr;
    QPushButton *saveCommandButton = nullptr;
    QPushButton *saveTargetButton = nullptr;
    QPushButton *saveCommentButton = nullptr;
    PrivilegesTabWidget *privilegesTab = nullptr;
    bool refillAll = false;
};
