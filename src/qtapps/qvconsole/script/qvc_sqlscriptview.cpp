#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextBlock>

#include "libs/lua/qvhostapi.h"

#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/script/qvc_scriptviewhost.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_sqledit.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlscriptedit.h"

namespace {

ScriptViewHost *installedHost = nullptr;

} // namespace

ScriptViewHost *scriptViewHost()
{
    return installedHost;
}

void setScriptViewHost(ScriptViewHost *host)
{
    installedHost = host;
}

SQLScriptView::SQLScriptView(DataItem *item, QWidget *parent) : SQLCommonView(parent)
{
    setupUi(true);
    loadEditorSettings();
    if (Configuration *configuration = appConfiguration())
        connect(configuration, &Configuration::configChanged, this, &SQLScriptView::configChanged);
    ScriptViewHost *host = scriptViewHost();
    m_name = QStringLiteral("Untitled ") + QString::number(host ? host->nextScriptViewNumber() : 1);
    setWindowTitle(m_name);
    if (auto *node = qobject_cast<ScriptResults *>(item)) {
        m_script = node->script();
        bindResults(node);
    } else if (auto *script = qobject_cast<SQLScript *>(item)) {
        m_script = script;
    } else if (ShellServices *services = shellServices()) {
        auto *script = new SQLScript;
        script->setName(m_name);
        m_script = script;
        services->addScriptHistoryItem(script);
    }
    // A script's print() and shell commands write to the standard streams;
    // they must land in this view's log tab even if the streams were given
    // back meanwhile.
    if (host)
        host->redirectStdStreams();
}

bool SQLScriptView::openFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    editor()->setPlainText(QString::fromUtf8(file.readAll()));
    editor()->document()->setModified(false);
    adoptFile(path);
    return true;
}

void SQLScriptView::adoptFile(const QString &path)
{
    m_filePath = path;
    m_name = QFileInfo(path).fileName();
    setWindowTitle(m_name);
    renameScript();
    emit nameChanged(this);
    if (Configuration *configuration = appConfiguration())
        configuration->addRecentFile(path);
}

DataItem *SQLScriptView::script() const
{
    return m_script.data();
}

void SQLScriptView::bindResults(ScriptResults *node)
{
    m_results = node;
}

ScriptResults *SQLScriptView::boundResults() const
{
    return m_results.data();
}

void SQLScriptView::renameScript()
{
    // Only the view's own script follows its name, not the script of a
    // result node it was opened for.
    if (m_script && !m_results)
        m_script->setName(m_name);
}

void SQLScriptView::insertText(const QString &text)
{
    editor()->insertPlainText(text);
}

bool SQLScriptView::isModified()
{
    return editor()->document()->isModified();
}

bool SQLScriptView::writeTo(const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(editor()->toPlainText().toUtf8()) < 0 || !file.commit()) {
        QMessageBox::warning(this, QStringLiteral("Unable to save file."),
                             QStringLiteral("File ") + path + QStringLiteral(" could not be written: ") +
                                 file.errorString(),
                             QMessageBox::Ok);
        return false;
    }
    return true;
}

bool SQLScriptView::save()
{
    QString path = m_filePath;
    if (path.isEmpty()) {
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Script As"), QString(),
                                            QStringLiteral("SQL Script (*.sql);;All files (*.*)"));
        if (path.isEmpty())
            return false;
    }
    if (!writeTo(path))
        return false;
    editor()->document()->setModified(false);
    if (path != m_filePath)
        adoptFile(path);
    return true;
}

void SQLScriptView::performAction(int id)
{
    auto *edit = qobject_cast<SQLScriptEdit *>(editor());
    switch (id) {
    case 26:
        save();
        break;
    case 52:
        edit->toggleBookmark(edit->textCursor());
        break;
    case 53:
        edit->nextBookmark(edit->textCursor());
        break;
    case 54:
        edit->previousBookmark(edit->textCursor());
        break;
    default:
        SQLCommonView::performAction(id);
        break;
    }
}

SQLEdit *SQLScriptView::createEditor()
{
    return new SQLScriptEdit(this);
}

int SQLScriptView::statementLineAt(int line)
{
    QTextDocument *document = editor()->document();
    const QTextBlock block = line >= 1 ? document->findBlockByNumber(line - 1) : QTextBlock();
    if (!block.isValid())
        return -1;
    const QString text = editor()->toPlainText();
    int errorPosition = -1;
    const bool lua = isLuaBasedDocument();
    if (!scriptEngine()->parse(std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())),
                               &errorPosition, lua, false))
        return -1;
    const int at = block.position();
    for (QvStatement *statement : scriptEngine()->statements()) {
        // The blanks after the last statement make one without tokens.
        QvToken *first = statement->firstToken();
        if (!first || at < statement->start() || at > statement->start() + statement->length())
            continue;
        return document->findBlock(first->start()).blockNumber() + 1;
    }
    return -1;
}

void SQLScriptView::insertFile(const QString &path)
{
    if (editor()->toPlainText().isEmpty()) {
        openFile(path);
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            editor()->textCursor().insertText(QString::fromUtf8(file.readAll()));
    }
    updateActions();
}

QLayout *SQLScriptView::createControls()
{
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(createSessionCombo(), 0, 0, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    return grid;
}

void SQLScriptView::updateActions()
{
    enableQueryActions();
    const auto *edit = qobject_cast<SQLScriptEdit *>(editor());
    const bool bookmarked = edit && edit->hasBookmarks();
    if (QAction *toggle = mainAction(52))
        toggle->setEnabled(true);
    for (int id : {53, 54}) {
        if (QAction *action = mainAction(id))
            action->setEnabled(bookmarked);
    }
}

void SQLScriptView::dbChanged()
{
    m_sessionsStale = true;
}
