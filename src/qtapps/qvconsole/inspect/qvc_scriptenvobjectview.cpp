/*
 * Shows one script environment on a form tab and a privileges tab, and writes an edited comment
 * back. Values come in through itemChanged, which refills the form when the item signals a change
 * or when the metadata reports the collection that holds it. The comment has its own query item
 * and slot, so it arrives apart from the other values. A save travels the other way: saveComment
 * builds an alter statement and submits it with this view as the receiver, and customEvent later
 * takes the finished job and frees it.
 */
#include "qtapps/qvconsole/inspect/qvc_scriptenvobjectview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/inspect/qvc_alterstatement.h"
#include "qtapps/qvconsole/inspect/qvc_connectorobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_connectors.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

// A null item is accepted: the tabs are still built, the item's signals are left unconnected and
// the form stays blank, because itemChanged returns at once on null.
ScriptEnvObjectView::ScriptEnvObjectView(DataItemWithMetadata *item) : scriptEnv(item)
{
    auto *page = new QWidget;
    auto *box = new QVBoxLayout(page);
    auto row = [box](const char *label, QWidget *field) {
        auto *line = new QHBoxLayout;
        line->addWidget(new QLabel(QString::fromLatin1(label)));
        line->addWidget(field);
        box->addLayout(line);
    };
    auto buttonRow = [box](QPushButton *button) {
        auto *line = new QHBoxLayout;
        line->addStretch();
        line->addWidget(button);
        box->addLayout(line);
    };
    nameEdit = new QLineEdit;
    commandEdit = new QTextEdit;
    commentEdit = new QTextEdit;
    input = new QLineEdit;
    output = new QLineEdit;
    maxThreads = new QLineEdit;
    maxLocalThreads = new QLineEdit;
    ramRequired = new QLineEdit;
    onNodes = new QLineEdit;
    notOnNodes = new QLineEdit;
    externalScripts = new QLineEdit;
    // Shows a count taken from numexternalscripts, so there is nothing here to type over.
    externalScripts->setReadOnly(true);
    saveCommandBtn = new QPushButton(QStringLiteral("Save Command Changes"));
    saveCommandBtn->setEnabled(false);
    saveCommentBtn = new QPushButton(QStringLiteral("Save Comment"));
    saveCommentBtn->setEnabled(false);
    row("name:", nameEdit);
    row("input:", input);
    row("output:", output);
    box->addWidget(new QLabel(QString()));
    box->addWidget(new QLabel(QStringLiteral("Command:")));
    box->addWidget(commandEdit);
    buttonRow(saveCommandBtn);
    box->addWidget(new QLabel(QString()));
    box->addWidget(new QLabel(QStringLiteral("Comment:")));
    box->addWidget(commentEdit);
    buttonRow(saveCommentBtn);
    row("max threads:", maxThreads);
    row("max local threads:", maxLocalThreads);
    row("ram requried:", ramRequired);
    row("on nodes:", onNodes);
    row("not on nodes:", notOnNodes);
    row("external scripts:", externalScripts);
    addTab(page, QStringLiteral("Script Environment"));

    // The cast gives null for a null item and for one that is not a ScriptEnv; the privileges tab
    // is then created without a privileges item.
    auto *owned = dynamic_cast<ScriptEnv *>(item);
    privilegesTab = new PrivilegesTabWidget(this, nullptr, owned ? owned->privilegesItem() : nullptr);
    addTab(privilegesTab, QStringLiteral("Privileges"));
    // Connected only after both tabs are added, because QTabWidget emits currentChanged when the
    // first tab goes in, and that would run updateTab in the middle of construction.
    connect(this, &QTabWidget::currentChanged, this, &ScriptEnvObjectView::tabChanged);

    commentItem = objectCommentQuery(item, 10, QStringLiteral("scriptEnv Comment"), QStringLiteral("scriptenvcomment"),
                                     QStringLiteral("scriptEnvCommentItem"));
    // The slots are connected before requestUpdate at the end of the constructor, so that the
    // answer cannot arrive unheard.
    connect(commentItem, &DataItem::itemChanged, this, &ScriptEnvObjectView::scriptenvCommentsItemChanged);
    connect(commentEdit, &QTextEdit::textChanged, this, &ScriptEnvObjectView::commentChanged);
    connect(saveCommentBtn, &QPushButton::clicked, this, &ScriptEnvObjectView::saveComment);
    if (item) {
        connect(item, &DataItem::itemChanged, this, &ScriptEnvObjectView::itemChanged);
        if (Metadata *root = item->metadata())
            connect(root, &Metadata::objectUpdated, this, &ScriptEnvObjectView::collectionUpdated);
    }
    itemChanged(item);
    commentItem->requestUpdate();
}

ScriptEnvObjectView::~ScriptEnvObjectView()
{
    // The query item belongs to this view. Deferred deletion lets a signal it may be in the middle
    // of sending finish first.
    commentItem->deleteLater();
}

void ScriptEnvObjectView::refresh()
{
    itemChanged(scriptEnv);
}

DataItem *ScriptEnvObjectView::displayedItem()
{
    return scriptEnv.data();
}

// Index 1 is the privileges tab because it is added second; changing the order of the addTab calls
// means changing this test. The form tab needs no work here, as itemChanged keeps it filled.
void ScriptEnvObjectView::updateTab(int index, bool force)
{
    setCursor(Qt::WaitCursor);
    currentTabIndex = index;
    if (index == 1)
        privilegesTab->updateContents(force);
    unsetCursor();
}

void ScriptEnvObjectView::tabChanged(int index)
{
    updateTab(index, false);
}

// The metadata signals updates of many objects, so the pointer is compared with the script
// environments collection and the rest are ignored. Once the shown item is gone, root is null and
// nothing happens.
void ScriptEnvObjectView::collectionUpdated(DataItem *item)
{
    Metadata *root = scriptEnv ? scriptEnv->metadata() : nullptr;
    if (root && item == root->scriptEnvs())
        itemChanged(scriptEnv);
}

// Overwrites every field except the comment, which scriptenvCommentsItemChanged fills. On null the
// last values stay on screen.
void ScriptEnvObjectView::itemChanged(DataItem *item)
{
    if (!item)
        return;
    nameEdit->setText(item->name());
    commandEdit->setText(item->property(QStringLiteral("command")));
    input->setText(item->property(QStringLiteral("input")));
    output->setText(item->property(QStringLiteral("output")));
    maxThreads->setText(item->property(QStringLiteral("maxthreads")));
    maxLocalThreads->setText(item->property(QStringLiteral("maxlocalthreads")));
    ramRequired->setText(item->property(QStringLiteral("ramrequired")));
    onNodes->setText(item->property(QStringLiteral("onnodes")));
    notOnNodes->setText(item->property(QStringLiteral("notonnodes")));
    externalScripts->setText(item->property(QStringLiteral("numexternalscripts")));
}

void ScriptEnvObjectView::scriptenvCommentsItemChanged(DataItem *item)
{
    showReadComment(item, commentEdit, saveCommentBtn);
}

void ScriptEnvObjectView::commentChanged()
{
    saveCommentBtn->setEnabled(true);
}

// The document's modified flag, not the state of the button, decides whether there is something to
// send. The button goes off first, so a second click cannot submit the same text again; the next
// edit turns it back on through commentChanged.
void ScriptEnvObjectView::saveComment()
{
    saveCommentBtn->setEnabled(false);
    if (!scriptEnv || !commentEdit->document()->isModified())
        return;
    // The name and the text both pass through quoting helpers, since a quote mark in either would
    // otherwise end its token early and break the statement.
    const QString sql = QStringLiteral("alter script environment ") + quotedIdentifier(scriptEnv->name()) +
                        QStringLiteral(" set comment to ") + AlterTableStatements::literal(commentEdit->toPlainText());
    // The flag is cleared only when submitQuery returns true; after a refusal the text still
    // counts as modified and a later save can send it.
    if (scriptEnv->submitQuery(sql, this, 1))
        commentEdit->document()->setModified(false);
}

// The type test must come first, because the static_cast below is valid only for a finished event.
// The handler owns the job from then on.
void ScriptEnvObjectView::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    // The script environment may have been removed while the statement ran. Reporting and logging
    // are then skipped, but the job is still deleted.
    Metadata *root = scriptEnv ? scriptEnv->metadata() : nullptr;
    if (job && root) {
        if (job->errored) {
            root->reportJobError(QStringLiteral("failed to alter script environment comment"), job);
            if (ScriptEnvs *envs = root->scriptEnvs())
                envs->update();
        } else {
            root->logAction(job->sql);
        }
    }
    // Reached on success, on error and without a root; deleting a null job does nothing.
    delete job;
}
