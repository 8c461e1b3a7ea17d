/*
 * Shows one connector on a page of editors, with its privileges on a second tab, and writes
 * changes back one property at a time. fill() loads the editors from the connector item, while the
 * comment comes from a query of its own. Any change enables the matching save button, which sends
 * an alter statement with a tag from 1 to 4. customEvent() receives the result: a success is only
 * logged, while a failure sets refillAll and has the connectors read again, so the editors return
 * to the stored values.
 */
#include "qtapps/qvconsole/inspect/qvc_connectorobjectview.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/inspect/qvc_alterstatement.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_connectors.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

// Stands for "no source" in the chooser. saveSource() compares the chosen text with it, so display
// and test must share this one string.
const QString none = QStringLiteral("<none>");

// NULL arrives as "(null)"; an editor shows it empty.
QString shown(const QString &text)
{
    return text == QLatin1String("(null)") ? QString() : text;
}

QHBoxLayout *labelled(const QString &label, QWidget *field)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    row->addWidget(field);
    return row;
}

QHBoxLayout *rightAligned(QWidget *button)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(button);
    return row;
}

QPushButton *disabledButton(const char *text)
{
    auto *button = new QPushButton(QString::fromLatin1(text));
    button->setEnabled(false);
    return button;
}

// Sets an editor from the server unless it holds an edit not yet saved.
void refill(QTextEdit *editor, QPushButton *button, const QString &text, bool keepEdits)
{
    // Both signs are needed for an unsaved edit: the button was enabled by a change, and the
    // document still differs from what was loaded or sent. Text typed and then undone is therefore
    // replaced.
    if (keepEdits && button->isEnabled() && editor->document()->isModified())
        return;
    // Once the slots are connected, setText() fires textChanged, which enables the save button.
    // The two resets have to come after it, or freshly loaded text would look like an edit.
    editor->setText(text);
    editor->document()->setModified(false);
    button->setEnabled(false);
}

} // namespace

// Builds the query without running it; the caller connects to it, requests the update and disposes
// of it. A result is returned for a null object too, with 0 as the id in the text.
QueriedItem *objectCommentQuery(DataItemWithMetadata *object, int domain, const QString &text,
                                const QString &objectName, const QString &key)
{
    Metadata *root = object ? object->metadata() : nullptr;
    Database *database = root ? root->database() : nullptr;
    const QString head = QStringLiteral("select COMMENT from SYS.OXA_COMMENT where DOMAIN=") + QString::number(domain) +
                         QStringLiteral(" and OBJECT_ID=");
    const QString tail = QStringLiteral(" and OBJECT_ID2=-1 at now");
    // A database can only have come from an object, so object is not null in this branch. The id
    // travels as a parameter here and is written into the text otherwise.
    if (database && database->usePreparedStatements()) {
        const int params[2] = {1, object->id()};
        return new PreparedQueriedItem(root, nullptr, text, objectName, head + QLatin1Char('?') + tail, key, params);
    }
    return new SimpleQueriedItem(root, nullptr, text, objectName,
                                 head + (object ? object->idText() : QStringLiteral("0")) + tail);
}

void showReadComment(DataItem *commentItem, QTextEdit *editor, QPushButton *save)
{
    // No row means no stored comment or no answer yet, and the editor keeps what it has.
    if (!commentItem || commentItem->childCount() == 0)
        return;
    // Setting the text fires textChanged and enables the button, so the modified mark and the
    // button are reset afterwards.
    editor->setPlainText(commentItem->child(0)->valueString(0));
    editor->document()->setModified(false);
    save->setEnabled(false);
}

ConnectorObjectView::ConnectorObjectView(DataItemWithMetadata *item) : connector(item)
{
    auto *page = new QWidget;
    auto *box = new QVBoxLayout(page);
    nameEdit = new QLineEdit;
    sourceBox = new QComboBox;
    commandEdit = new QTextEdit;
    targetEdit = new QTextEdit;
    commentEdit = new QTextEdit;
    saveSourceButton = disabledButton("Save Source Changes");
    saveCommandButton = disabledButton("Save Command Changes");
    saveTargetButton = disabledButton("Save Target Changes");
    saveCommentButton = disabledButton("Save Comment");
    box->addLayout(labelled(QStringLiteral("name:"), nameEdit));
    box->addWidget(new QLabel(QString()));
    auto *sourceRow = labelled(QStringLiteral("Source:"), sourceBox);
    sourceRow->addStretch();
    sourceRow->addWidget(saveSourceButton);
    box->addLayout(sourceRow);
    box->addWidget(new QLabel(QString()));
    box->addWidget(new QLabel(QStringLiteral("Command:")));
    box->addWidget(commandEdit);
    box->addLayout(rightAligned(saveCommandButton));
    box->addWidget(new QLabel(QString()));
    box->addWidget(new QLabel(QStringLiteral("Target:")));
    box->addWidget(targetEdit);
    box->addLayout(rightAligned(saveTargetButton));
    box->addWidget(new QLabel(QString()));
    box->addWidget(new QLabel(QStringLiteral("Comment:")));
    box->addWidget(commentEdit);
    box->addLayout(rightAligned(saveCommentButton));
    addTab(page, QStringLiteral("Connector"));

    auto *owned = dynamic_cast<Connector *>(item);
    // The second tab, so its index is 1, which updateTab() tests for. An item that is not a
    // Connector gives the tab no privileges to show.
    privilegesTab = new PrivilegesTabWidget(this, nullptr, owned ? owned->privilegesItem() : nullptr);
    addTab(privilegesTab, QStringLiteral("Privileges"));
    // Connected after both tabs are in, because adding the first tab to an empty QTabWidget
    // already emits currentChanged.
    connect(this, &QTabWidget::currentChanged, this, &ConnectorObjectView::tabChanged);

    commentItem = objectCommentQuery(item, 9, QStringLiteral("Connector Comment"), QStringLiteral("connectorcomment"),
                                     QStringLiteral("connectorCommentItem"));
    connect(commentItem, &DataItem::itemChanged, this, &ConnectorObjectView::connectorCommentsItemChanged);
    if (item) {
        connect(item, &DataItem::itemChanged, this, &ConnectorObjectView::itemChanged);
        if (Metadata *root = item->metadata())
            connect(root, &Metadata::objectUpdated, this, &ConnectorObjectView::collectionUpdated);
    }
    // The first fill runs before the editors' signals are connected below, so it does not enable
    // the save buttons.
    fill(item, false);
    commentItem->requestUpdate();

    connect(sourceBox, &QComboBox::currentIndexChanged, this, &ConnectorObjectView::sourceChanged);
    connect(targetEdit, &QTextEdit::textChanged, this, &ConnectorObjectView::targetChanged);
    connect(commandEdit, &QTextEdit::textChanged, this, &ConnectorObjectView::commandChanged);
    connect(commentEdit, &QTextEdit::textChanged, this, &ConnectorObjectView::commentChanged);
    connect(saveSourceButton, &QPushButton::clicked, this, &ConnectorObjectView::saveSource);
    connect(saveTargetButton, &QPushButton::clicked, this, &ConnectorObjectView::saveTarget);
    connect(saveCommandButton, &QPushButton::clicked, this, &ConnectorObjectView::saveCommand);
    connect(saveCommentButton, &QPushButton::clicked, this, &ConnectorObjectView::saveComment);
}

ConnectorObjectView::~ConnectorObjectView()
{
    // A query in flight answers to the item's guarded pointer.
    commentItem->deleteLater();
}

QPushButton *ConnectorObjectView::button(const QString &text) const
{
    // The constructor makes all four buttons, so none can be null here.
    for (QPushButton *each : {saveSourceButton, saveCommandButton, saveTargetButton, saveCommentButton}) {
        if (each->text() == text)
            return each;
    }
    return nullptr;
}

void ConnectorObjectView::refresh()
{
    fill(connector, true);
}

DataItem *ConnectorObjectView::displayedItem()
{
    return connector.data();
}

// Only the privileges are loaded on demand. The connector page is kept current by fill() and needs
// nothing when it is selected.
void ConnectorObjectView::updateTab(int index, bool force)
{
    setCursor(Qt::WaitCursor);
    currentTabIndex = index;
    if (index == 1)
        privilegesTab->updateContents(force);
    unsetCursor();
}

void ConnectorObjectView::tabChanged(int index)
{
    updateTab(index, false);
}

// A re-read keeps what the user has not saved yet, except after a refused
// statement: then the editors show again what the server has.
void ConnectorObjectView::itemChanged(DataItem *item)
{
    // refillAll works once: after a refused statement the next fill overwrites unsaved edits, and
    // clearing the flag makes later re-reads keep them again.
    fill(item, !refillAll);
    refillAll = false;
}

// The signal reports any updated object of the metadata. Only the connectors collection matters
// here, because its re-read may have changed this connector's properties.
void ConnectorObjectView::collectionUpdated(DataItem *item)
{
    Metadata *root = connector ? connector->metadata() : nullptr;
    if (root && item == root->connectors())
        itemChanged(connector);
}

void ConnectorObjectView::fill(DataItem *item, bool keepEdits)
{
    if (!item)
        return;
    // Moves the view to the given connector, so later saves go to the one on display. An item of
    // another type is shown but leaves the pointer as it was.
    if (auto *shownConnector = dynamic_cast<Connector *>(item))
        connector = shownConnector;
    nameEdit->setText(item->name());
    const QString source = shown(item->property(QStringLiteral("source")));
    // A combo box has no modified mark as a document has, so the enabled button alone stands for
    // an unsaved choice.
    if (!keepEdits || !saveSourceButton->isEnabled()) {
        const QSignalBlocker quiet(sourceBox);
        sourceBox->clear();
        sourceBox->addItem(none);
        if (!source.isEmpty()) {
            sourceBox->addItem(source);
            sourceBox->setCurrentIndex(1);
        }
        saveSourceButton->setEnabled(false);
    }
    refill(commandEdit, saveCommandButton, shown(item->property(QStringLiteral("command"))), keepEdits);
    refill(targetEdit, saveTargetButton, shown(item->property(QStringLiteral("target"))), keepEdits);
}

void ConnectorObjectView::connectorCommentsItemChanged(DataItem *item)
{
    showReadComment(item, commentEdit, saveCommentButton);
}

void ConnectorObjectView::sourceChanged(int)
{
    saveSourceButton->setEnabled(true);
}

void ConnectorObjectView::targetChanged()
{
    saveTargetButton->setEnabled(true);
}

void ConnectorObjectView::commandChanged()
{
    saveCommandButton->setEnabled(true);
}

void ConnectorObjectView::commentChanged()
{
    saveCommentButton->setEnabled(true);
}

void ConnectorObjectView::saveSource()
{
    saveSourceButton->setEnabled(false);
    if (!connector)
        return;
    const QString old = shown(connector->property(QStringLiteral("source")));
    QString chosen = sourceBox->currentText();
    if (chosen == none)
        chosen.clear();
    if (chosen == old)
        return;
    // The chooser offers only the stored source and "<none>": a source is
    // given back as the literal of its text.
    const QString sql = QStringLiteral("alter connector ") + quotedIdentifier(connector->name()) +
                        QStringLiteral(" set source to ") +
                        (chosen.isEmpty() ? QString() : AlterTableStatements::literal(chosen));
    connector->submitQuery(sql, this, 1);
}

// Shared by the three text properties: word completes the statement and tag identifies it in
// customEvent(). With "target" the statement reads alter connector, the name, then set target to
// and the text as a literal. An unmodified document sends nothing.
void ConnectorObjectView::saveText(QTextEdit *editor, QPushButton *button, const char *word, int tag)
{
    button->setEnabled(false);
    if (!connector || !editor->document()->isModified())
        return;
    const QString sql = QStringLiteral("alter connector ") + quotedIdentifier(connector->name()) +
                        QStringLiteral(" set ") + QString::fromLatin1(word) + QStringLiteral(" to ") +
                        AlterTableStatements::literal(editor->toPlainText());
    // The mark is cleared only if submitQuery() returns true; from then on a re-read may replace
    // the text.
    if (connector->submitQuery(sql, this, tag))
        editor->document()->setModified(false);
}

void ConnectorObjectView::saveTarget()
{
    saveText(targetEdit, saveTargetButton, "target", 2);
}

void ConnectorObjectView::saveCommand()
{
    saveText(commandEdit, saveCommandButton, "command", 3);
}

void ConnectorObjectView::saveComment()
{
    saveText(commentEdit, saveCommentButton, "comment", 4);
}

// Handles the answers to the four save statements. The job is deleted at the end even when the
// connector is gone and nothing can be reported.
void ConnectorObjectView::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    Metadata *root = connector ? connector->metadata() : nullptr;
    if (job && root) {
        if (job->errored) {
            // The order follows the tags, not the buttons on the page: tag 3 picks words[2],
            // "command". A tag outside 1 to 4 leaves the heading without a word.
            static const char *words[] = {"source", "target", "command", "comment"};
            const QString word = job->tag >= 1 && job->tag <= 4 ? QString::fromLatin1(words[job->tag - 1]) : QString();
            root->reportJobError(QStringLiteral("failed to alter connector ") + word, job);
            // Set before the update is requested, so that the fill it leads to already finds the
            // flag.
            refillAll = true;
            // What the server kept comes back into the editors.
            if (Connectors *connectors = root->connectors())
                connectors->update();
            // The comment is no part of the connector's own properties, so re-reading the
            // collection would not bring it back.
            if (job->tag == 4)
                commentItem->requestUpdate();
        } else {
            root->logAction(job->sql);
        }
    }
    delete job;
}
