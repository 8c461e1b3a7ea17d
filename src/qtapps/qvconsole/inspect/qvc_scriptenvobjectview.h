// The inspector of a script environment: its values, its comment (the one
// thing saved from here) and its privileges.
#pragma once

#include <QPointer>

#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"

// Declares a tab widget that follows one script environment without owning it. Changes of the item
// enter through the public slots, an edited comment leaves through saveComment, and the result of
// that statement returns as an event to customEvent. The comment query, by contrast, belongs to
// the view and goes with it.
class DataItem;
class DataItemWithMetadata;
class PrivilegesTabWidget;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QueriedItem;

class ScriptEnvObjectView : public ObjectViewWidget
{
    Q_OBJECT

public:
    explicit ScriptEnvObjectView(DataItemWithMetadata *scriptEnv);
    ~ScriptEnvObjectView() override;

    Q_INVOKABLE void refresh() override;
    DataItem *displayedItem() override;
    // Brings the tab at the index up to date; force is handed on to the privileges tab and has no
    // effect on the form.
    void updateTab(int index, bool force);

    QTextEdit *commentEditor() const { return commentEdit; }
    QPushButton *saveCommentButton() const { return saveCommentBtn; }
    QPushButton *saveCommandButton() const { return saveCommandBtn; }
    QLineEdit *ramRequiredField() const { return ramRequired; }
    QueriedItem *commentQuery() const { return commentItem; }

public slots:
    void itemChanged(DataItem *item);
    void scriptenvCommentsItemChanged(DataItem *item);
    void saveComment();
    void commentChanged();

private slots:
    void tabChanged(int index);
    void collectionUpdated(DataItem *item);

protected:
    void customEvent(QEvent *event) override;

private:
    // Turns null when the item is destroyed, so each use has to allow for null.
    QPointer<DataItemWithMetadata> scriptEnv;
    int currentTabIndex = 0;
    QueriedItem *commentItem = nullptr;
    QLineEdit *nameEdit = nullptr;
    QTextEdit *commandEdit = nullptr;
    QTextEdit *commentEdit = nullptr;
    QLineEdit *input = nullptr;
    QLineEdit *output = nullptr;
    QLineEdit *maxThreads = nullptr;
    QLineEdit *maxLocalThreads = nullptr;
    QLineEdit *ramRequired = nullptr;
    QLineEdit *onNodes = nullptr;
    QLineEdit *notOnNodes = nullptr;
    QLineEdit *externalScripts = nullptr;
    QPushButton *saveCommandBtn = nullptr;
    QPushButton *saveCommentBtn = nullptr;
    PrivilegesTabWidget *privilegesTab = nullptr;
};
