// SQLCommonView: what the ad-hoc query view and the script view share: the
// body (controls, a splitter with the editor above the results tabs, a
// status label), the syntax formats and fonts from the settings, the list
// of sessions to run on, the context menu with the query tools, the jump
// from a server error to its place in the text, bracket matching, the word
// tests the highlighter asks, the query plan requests and reformatting, and
// the find and replace operations the main window drives.
#pragma once

#include <QColor>
#include <QPointer>
#include <QTextCharFormat>
#include <QWidget>

#include "qtapps/qvconsole/sqlview/qvc_mainviewinterface.h"
#include "qtapps/qvconsole/sqlview/qvc_sqledit.h"

class CopyEnabledTableView;
class DataItem;
class QAction;
class Database;
class QComboBox;
class QContextMenuEvent;
class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QMenu;
class QSplitter;
class QTabWidget;
class QTextDocument;
class QTextEdit;
class QVBoxLayout;
class QvScript;
class SQLHighlighter;
class TableModel;

class SQLCommonView : public QWidget, public MainViewInterface
{
    Q_OBJECT

public:
    explicit SQLCommonView(QWidget *parent = nullptr);
    ~SQLCommonView() override;

    SQLEdit *editor() const { return m_editor; }
    SQLHighlighter *highlighter() const { return m_highlighter; }
    QvScript *scriptEngine() const { return m_script; }
    QComboBox *sessionCombo() const { return m_sessionCombo; }
    QTabWidget *resultsTabs() const { return m_resultsTabs; }
    QSplitter *splitter() const { return m_splitter; }
    QLabel *statusLabel() const { return m_statusLabel; }
    // The server's status of the running statement, in the "Info" tab.
    QLabel *infoLabel() const { return m_infoLabel; }
    QWidget *timingPanel() const { return m_timingPanel; }

    // The syntax formats the highlighter applies.
    const QTextCharFormat &plainFormat() const { return m_plainFormat; }
    const QTextCharFormat &dquotedFormat() const { return m_dquotedFormat; }
    const QTextCharFormat &quotedFormat() const { return m_quotedFormat; }
    const QTextCharFormat &commentsFormat() const { return m_commentsFormat; }
    const QTextCharFormat &numbersFormat() const { return m_numbersFormat; }
    const QTextCharFormat &keywordsFormat() const { return m_keywordsFormat; }
    const QTextCharFormat &tablesFormat() const { return m_tablesFormat; }
    const QTextCharFormat &pluginFunctionsFormat() const { return m_pluginFunctionsFormat; }
    // Changes whenever the formats above are loaded again.
    quint64 formatsGeneration() const { return m_formatsGeneration; }
    QString fontFamily() const { return m_fontFamily; }
    QString fontSize() const { return m_fontSize; }
    bool selectAfterRun() const { return m_selectAfterRun; }
    bool autoResize() const { return m_autoResize; }

    // Session combo.
    QComboBox *createSessionCombo();
    // Back to "<current>".
    void resetSessionCombo();
    // The server part, " as " and the user; null means the current
    // connection; empty without one.
    QString databaseDisplayName(Database *database = nullptr) const;
    void selectCurrentSession();
    void setSessionName(const QString &name);
    // Whether the entry shown names a usable connection; refills the list.
    bool refreshSessionCombo();

    // Word tests: the connection tests answer from the connection's object
    // model; a null connection gives false, except for isTableOrViewName,
    // which asks the session combo.
    Database *selectedDatabase() const;
    bool isTableOrViewName(Database *database, const QString &word) const;
    bool isExtScriptName(Database *database, const QString &word) const;
    bool isScriptEnvName(Database *database, const QString &word) const;
    bool isConnectorName(Database *database, const QString &word) const;
    bool isPluginFunctionName(Database *database, const QString &word) const;
    static bool isBuiltinFunctionName(const QString &word);

    // The query plan reports, on the connection the combo names. Without
    // one (or without a host) nothing is sent and the "General" log says so.
    void pictureQuery(const QString &sql);
    void diagnoseQuery(const QString &sql);
    void explainQuery(const QString &text);
    // The text with its words' letter case changed as the settings say.
    QString prettyPrintSql(const QString &sql);
    // Whether the view holds a Tam or Lua script, whose own words keep
    // their letter case when reformatted.
    bool isLuaBasedDocument();

    // The position in statement of the error the view's error field
    // reports, or -1. lineCount, when given, counts the line feeds passed.
    int findErrorOffset(QWidget *container, const QString &statement, int *lineCount);
    // The bracket next to the cursor, or -1: marks it and its partner.
    void matchBracket(QTextDocument *document, int bracket, bool rehighlightNow);

    // A main-window action meant for the view in front.
    virtual void performAction(int id);
    virtual void populateContextMenu(QMenu *menu, QMenu *querySubmenu);
    virtual void updateActions() = 0;
    virtual void abort() = 0;
    virtual void execute() = 0;
    virtual void applyResultsFont() = 0;
    virtual void loadEditorSettings();
    virtual void sqlModified() {}
    virtual void setQueryStatusText(const QString &text) = 0;
    virtual void setQueryStatusDetails(const QString &text) = 0;
    // What the editor's keys reach in a script view only: F5, F9, F10 and
    // F11, Ctrl+L. Nothing in the ad-hoc query view.
    virtual bool isScriptView() const { return false; }
    virtual void debug() {}
    virtual void markCurrentStatement() {}
    virtual void step() {}
    virtual void executeSelection(bool) {}
    // What the script editor's margin and drops reach in a script view:
    // the 1-based first line of the statement holding the line (-1: none),
    // and a dropped file opened or inserted.
    virtual int statementLineAt(int) { return -1; }
    virtual void insertFile(const QString &) {}

    // Find and replace.
    void showFindScope(TextSelectionRange *scope) override;
    int find(const QString &text, bool matchCase, bool regularExpression, bool down,
             TextSelectionRange *scope) override;
    int findAll(const QString &text, bool matchCase, bool regularExpression, TextSelectionRange *scope,
                int *count) override;
    bool replace(const QString &text, const QString &replacement, bool matchCase, bool regularExpression) override;
    void replaceAll(const QString &text, const QString &replacement, bool matchCase, bool regularExpression,
                    TextSelectionRange *scope, int *count) override;
    void clearFindScope() override;
    QTextCursor textCursor() override;
    void setTextCursor(const QTextCursor &cursor) override;
    void rehighlight() override;

    // The query-status poll. The status query over the user's own
    // sessions; the short text and the eight-line details of one of its
    // rows (NULL texts read "(null)").
    static QString queryStatusQuery();
    static QString queryStatusTextFor(DataItem *row);
    static QString queryStatusDetailsFor(DataItem *row);
    bool queryStatusActive() const { return m_queryStatusActive; }
    bool queryStatusStopRequested() const { return m_queryStatusStopRequested; }
    // The grid of the shown results, or null.
    CopyEnabledTableView *shownResultsTable() const { return m_shownResultsTable; }

    QAction *mainAction(int id) const;
    // What the query tools act on: the selection, or else the statement
    // (the whole text unless a view kind knows better).
    virtual QString selectionOrStatement();

public slots:
    // Refills the session list; with keepRemembered the remembered
    // session name is selected again.
    void fillSessionCombo(bool keepRemembered);
    virtual void configChanged();
    void showContextMenu(QContextMenuEvent *event);
    void showErrorPosition();
    void sqlChanged() {}
    void sessionComboChanged(int index);
    // Puts the multi-line delegate back on the character columns after a
    // sort and fits the grid to the new order.
    void afterSorted();
    // One step of the query-status poll, and its answer.
    void obtainQueryStatusText();
    void queryStatusItemUpdated(DataItem *item);

protected:
    // Builds the body through the factories; a view kind calls it from its
    // constructor, then loadEditorSettings.
    void setupUi(bool withDetails);
    virtual QLayout *createControls() = 0;
    virtual QWidget *createTimingPanel(bool withDetails);
    virtual QTabWidget *createResultsTabs();
    virtual QLabel *createStatusLabel();
    virtual QSplitter *createSplitter();
    virtual SQLEdit *createEditor();
    virtual CopyEnabledTableView *createResultsTable();
    void showEvent(QShowEvent *event) override;
    // Enables the query tools of the context menu and the main window.
    void enableQueryActions();
    // The error field "errorlineedit" in container, or null.
    static QLineEdit *errorField(QWidget *container);
    // Whose sessions the poll reads: the connection running the view's
    // statement (its shared connection answers), or the current one.
    virtual Database *queryStatusDatabase();
    // The server session running the view's statement, or -1 when unknown:
    // then a session is the view's when the running text begins with its
    // last command.
    virtual int runningSession() const { return -1; }
    // Starts the poll's chain: the first step 10 s from now.
    void startQueryStatusPoll();
    // The multi-line delegate on the character columns of the grid, as the
    // column descriptions in its source model say; true when one was set
    // (the grid is then hidden until its rows are fitted).
    bool setMultilineDelegates(CopyEnabledTableView *grid);
    // The result-set font from the settings; a grid that shows another
    // font takes it and is fitted again.
    void reloadResultsFont();

    bool m_firstShow = true;
    bool m_updatingText = false;
    qint64 m_rowCount = -1;
    QString m_runningQueryText;
    bool m_queryStatusActive = false;
    bool m_queryStatusStopRequested = false;
    QColor m_errorLineColour = QColor(255, 180, 180);
    QLineEdit *m_maxRowsEdit = nullptr;
    CopyEnabledTableView *m_resultsTable = nullptr;
    CopyEnabledTableView *m_shownResultsTable = nullptr;
    QTextEdit *m_detailsText = nullptr;
    QLabel *m_executeTimeCaption = nullptr;
    QLabel *m_firstResultTimeCaption = nullptr;
    QLabel *m_allResultsTimeCaption = nullptr;
    QLabel *m_executeTimeLabel = nullptr;
    QLabel *m_firstResultTimeLabel = nullptr;
    QLabel *m_allResultsTimeLabel = nullptr;
    QLabel *m_rowsLabel = nullptr;
    QVBoxLayout *m_mainLayout = nullptr;
    QLabel *m_infoLabel = nullptr;
    QString m_resultsFontFamily;
    QString m_resultsFontSize;

private:
    enum class Request { Picture, Diagnose, Explain };
    void sendRequest(Request request, const QString &text);
    void setSelectionColours(bool scope);

    QvScript *m_script = nullptr;
    QComboBox *m_sessionCombo = nullptr;
    bool m_fillingSessionCombo = false;
    bool m_selectAfterRun = false;
    bool m_autoResize = false;
    QString m_sessionName;
    SQLEdit *m_editor = nullptr;
    SQLHighlighter *m_highlighter = nullptr;
    QString m_fontFamily;
    QString m_fontSize;
    QTextCharFormat m_plainFormat;
    QTextCharFormat m_dquotedFormat;
    QTextCharFormat m_quotedFormat;
    QTextCharFormat m_commentsFormat;
    QTextCharFormat m_numbersFormat;
    QTextCharFormat m_keywordsFormat;
    QTextCharFormat m_tablesFormat;
    QTextCharFormat m_pluginFunctionsFormat;
    quint64 m_formatsGeneration = 0;
    QSplitter *m_splitter = nullptr;
    QTabWidget *m_resultsTabs = nullptr;
    QWidget *m_timingPanel = nullptr;
    QLabel *m_statusLabel = nullptr;
};
