/*
 * Takes one bulk job from its settings dialog to its report. showDialog() gathers the settings on
 * the GUI thread and startRun() starts the worker. run() then posts event 0, does the set-up and
 * the transfer, stores status and posts event 2, which customEvent() turns into runEnded() back on
 * the GUI thread. Clicks in the progress window are told apart by caption alone. m_running and
 * m_dismissed together decide whether a click or the run's end releases the job, so that it is not
 * deleted under its own worker.
 */
#include "qtapps/qvconsole/bulk/qvc_bulkjob.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QRegularExpression>

#include <chrono>

#include "libs/ie/impexp.h"
#include "qtapps/qvconsole/bulk/qvc_bulkdialogs.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/meta/qvc_messagelater.h"

namespace {

// These captions are also state: progressButtonClicked() compares the clicked text with them, so
// the text set on the button decides what the next click does.
const QString okCaption = QStringLiteral("Ok");
const QString abortedCaption = QStringLiteral("Aborted");

// The status codes the library answers before a run, in words.
QString statusText(int status, const char *abortedText)
{
    // A status without a case gives a null string, so the failure text then consists of the
    // library's messages alone.
    switch (status) {
    case IMPEXP_NO_MEMORY:
        return QStringLiteral("Memory error.");
    case IMPEXP_ABORTED:
        return QString::fromLatin1(abortedText);
    case IMPEXP_NO_SERVER:
        return QStringLiteral("No server name.");
    case IMPEXP_NO_USER:
        return QStringLiteral("No user name.");
    case IMPEXP_NO_PASSWORD:
        return QStringLiteral("No password.");
    case IMPEXP_NO_TABLE:
        return QStringLiteral("No table name.");
    case IMPEXP_NO_OPEN_MODE:
        return QStringLiteral("No file mode.");
    case IMPEXP_BAD_OPEN_MODE:
        return QStringLiteral("Invalid file mode.");
    case IMPEXP_BAD_RESTART:
        return QStringLiteral("Invalid checkpoint options.");
    case IMPEXP_CHECKPOINT_AND_START:
        return QStringLiteral("Invalid checkpoint frequency.");
    default:
        return QString();
    }
}

} // namespace

BulkJobEvent::~BulkJobEvent() = default;

BulkJob::BulkJob(QWidget *window, DataItem *item, const Texts &texts)
    : mainWindow(window), m_texts(texts), m_item(item)
{
}

BulkJob::~BulkJob()
{
    // The worker posts its last event just before it returns.
    wait();
    // Both are QPointers: a window its parent has already destroyed reads as null here, and
    // deleting null does nothing.
    delete m_dialog;
    delete m_progress;
}

void BulkJob::setWindows(BulkDialog *dialog, BulkProgressDlg *progress)
{
    m_dialog = dialog;
    m_progress = progress;
}

BulkDialog *BulkJob::settingsDialog() const
{
    return m_dialog;
}

BulkProgressDlg *BulkJob::progressWindow() const
{
    return m_progress;
}

QString BulkJob::dataFileName() const
{
    return m_dialog ? m_dialog->fileName() : QString();
}

QString BulkJob::reportSubject() const
{
    return QString::fromLatin1(m_texts.reportSubject) + (m_dialog ? m_dialog->tableText() : QString()) +
           QLatin1Char('\n');
}

void BulkJob::updateLogFile()
{
    if (m_dialog)
        m_dialog->updateLogFile();
}

DataItem *BulkJob::table() const
{
    return m_item;
}

Database *BulkJob::currentDatabase()
{
    ShellServices *services = shellServices();
    return services ? services->currentDatabase() : nullptr;
}

// Blanks go first and one semicolon after them, so "select 1;  " becomes "select 1", while "select
// 1 ;" keeps the blank before the semicolon. A leading blank, or "select" with nothing after it,
// fails the match and gives the null string.
QString BulkJob::userQuery(const QString &field)
{
    static const QRegularExpression query(QStringLiteral("^select\\s"), QRegularExpression::CaseInsensitiveOption);
    if (!query.match(field).hasMatch())
        return QString();
    QString text = field;
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return text;
}

// Deferred to the event loop because the callers are the job's own methods, still on the stack
// and, after a click, below the progress window's handler.
void BulkJob::release()
{
    deleteLater();
}

// Also entered again through "Another ...", so refusing the dialog the second time ends the job as
// well. status and failureText are cleared because the previous run on this job may have left its
// own.
void BulkJob::showDialog()
{
    BulkDialog *dialog = settingsDialog();
    if (!dialog || dialog->exec() != QDialog::Accepted) {
        release();
        return;
    }
    // The library would connect without a login; nothing to run.
    if (!currentDatabase()) {
        QMessageBox::warning(mainWindow, dialog->windowTitle(), bulkui::notConnectedText());
        release();
        return;
    }
    status = 0;
    failureText.clear();
    // No worker has started at this point, so runEnded() will not come to free a half-filled
    // parameter block; it has to be freed here.
    if (!readSettings()) {
        setupFailed();
        freeParams();
        release();
        return;
    }
    startRun();
}

void BulkJob::setupFailed()
{
    QMessageBox::critical(mainWindow, QString::fromLatin1(m_texts.failedTitle), statusText(IMPEXP_NO_MEMORY, ""));
}

void BulkJob::stampReport()
{
    m_reportTime = reportClock();
}

void BulkJob::startRun()
{
    m_running = true;
    m_abortRequested = false;
    m_dismissed = false;
    m_postedAt = noProgressPosted;
    // An earlier run's thread may still be on its way out after its last
    // event: start() would do nothing while it runs.
    wait();
    start(QThread::InheritPriority);
}

// Event 0 goes out before the set-up so that the window is up while the server is contacted. A
// set-up status other than 0 skips the transfer but not endTransfer(). status must be stored
// before event 2, since runEnded() reads it. The local result hides the member of the same name.
void BulkJob::run()
{
    postJobEvent(0);
    int result = setupTransfer();
    if (result == 0)
        result = runTransfer();
    status = result;
    endTransfer();
    postJobEvent(2);
}

// The callback runs with the mutex held, here and in the two methods below, so an abort cannot
// overlap the making or destroying of the context. The mutex is not recursive: a callback must not
// call any of the three again.
void BulkJob::openContext(const std::function<void()> &make)
{
    std::lock_guard<std::mutex> lock(m_contextMutex);
    make();
    m_contextOpen = true;
}

void BulkJob::closeContext(const std::function<void()> &destroy)
{
    std::lock_guard<std::mutex> lock(m_contextMutex);
    if (m_contextOpen)
        destroy();
    m_contextOpen = false;
}

// An abort that comes before the context exists, or after it is gone, does nothing here;
// abortRequested() is what still tells the worker of it.
void BulkJob::abortContext(const std::function<void()> &abort)
{
    std::lock_guard<std::mutex> lock(m_contextMutex);
    if (m_contextOpen)
        abort();
}

// postEvent() may be called from any thread and takes ownership of the event. Delivery is in the
// thread the job object lives in, not in the worker it runs.
void BulkJob::postJobEvent(int value)
{
    QCoreApplication::postEvent(this, new BulkJobEvent(jobEventType(), value));
}

qint64 (*BulkJob::progressClock)() = [] {
    return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
};

QDateTime (*BulkJob::reportClock)() = [] { return QDateTime::currentDateTime(); };

// With a post at 5000 ms, a call at 5999 is refused and one at 6000 passes and becomes the new
// mark. The test for noProgressPosted must stand first: subtracting INT64_MIN from the clock would
// overflow.
bool BulkJob::progressDue()
{
    const qint64 now = progressClock();
    const qint64 posted = m_postedAt;
    if (posted != noProgressPosted && now - posted < progressIntervalMs)
        return false;
    m_postedAt = now;
    return true;
}

void BulkJob::customEvent(QEvent *event)
{
    if (event->type() != jobEventType())
        return;
    BulkProgressDlg *window = progressWindow();
    switch (static_cast<BulkJobEvent *>(event)->value()) {
    case 0:
        if (window) {
            window->setValue(0, dataFileName());
            window->show();
        }
        break;
    case 1:
        updateProgress();
        break;
    case 2:
        runEnded();
        break;
    default:
        break;
    }
    event->accept();
}

// m_running is cleared first so that runReport() tells the outcome instead of a pending abort.
// takeResult() precedes freeParams(), and the failure text is composed before the hook, the boxes
// and the report that may use it. The one stamp comes before both places the report is written to.
void BulkJob::runEnded()
{
    m_running = false;
    takeResult();
    updateProgress();
    if (BulkProgressDlg *window = progressWindow())
        window->setButtonText(okCaption);
    if (status != 0) {
        composeFailureText();
        runFailed();
    }
    stampReport();
    updateLogFile();
    // Kept rows turn the failure into a warning under the job's plain name. Otherwise the critical
    // box needs failureBox, and after a requested abort abortBox as well: with abortBox off, an
    // aborted run ends without a box.
    if (status != 0 && rowsKept())
        showMessageLater(QMessageBox::Warning, mainWindow, QString::fromLatin1(m_texts.name), failureBoxText());
    else if (status != 0 && m_texts.failureBox && (m_texts.abortBox || !m_abortRequested))
        showMessageLater(QMessageBox::Critical, mainWindow, QString::fromLatin1(m_texts.failedTitle),
                         failureBoxText());
    if (ShellServices *services = shellServices())
        services->addLogMessage(runReport(), QString::fromLatin1(m_texts.logTab), true);
    freeParams();
    // "Ok" was clicked while the worker still ran; the release put off then happens now.
    if (m_dismissed)
        release();
}

void BulkJob::composeFailureText()
{
    failureText = statusText(status, m_texts.abortedText) + resultMessages();
}

// Each call fills in the current message and returns the next one, so the loop ends after the last
// has been added. For messages A and B the blank line falls between them when
// blankLineBeforeMessage is set, and after B when it is not. Without a result record the text is
// empty.
QString BulkJob::resultMessages() const
{
    QString messages;
    char text[255];
    int16_t number = 0;
    int16_t type = 0;
    bool first = true;
    for (ImpExpResultMessage *message = result ? ImpExpFirstResultMessage(result) : nullptr; message;) {
        message = ImpExpGetResultMessage(message, &number, &type, text, sizeof text);
        const QString line = QString::asprintf("ID %d, type %d: ", number, type) + QString::fromUtf8(text) +
                             QLatin1Char('\n');
        if (m_texts.blankLineBeforeMessage)
            messages += (first ? QString() : QStringLiteral("\n")) + line;
        else
            messages += line + (first ? QString() : QStringLiteral("\n"));
        first = false;
    }
    return messages;
}

// While the worker runs, status is normally still the 0 set by showDialog(), which would read as
// success; the abort branch therefore returns before status is looked at. A report asked for
// before any stamp takes the current time.
QString BulkJob::runReport() const
{
    QString report = QStringLiteral("===========================\n") + QString::fromLatin1(m_texts.name);
    if (Database *database = currentDatabase())
        report += QStringLiteral(" (server ") + database->serverName() + QStringLiteral(" as ") + database->user() +
                  QLatin1Char(')');
    const QDateTime at = m_reportTime.isValid() ? m_reportTime : reportClock();
    report += QStringLiteral("\ntime:  ") + at.date().toString(Qt::TextDate) + QLatin1Char(' ') +
              at.time().toString(Qt::TextDate) + QString::fromLatin1(m_texts.reportRule) + reportSubject();
    // Until the worker has ended, an abort is the outcome in sight.
    if (m_running && m_abortRequested)
        return report + QString::fromLatin1(m_texts.name) + QStringLiteral(" Failed.\n") +
               QString::fromLatin1(m_texts.abortedText) + QStringLiteral("\n\n\n");
    if (status == 0 || rowsKept())
        return report + reportSuccess();
    return report + QString::fromLatin1(m_texts.name) + QStringLiteral(" Failed.\n") + failureText +
           QStringLiteral("\n\n\n");
}

// An abort moves the button from the abort caption to "Aborted", a click on that to "Ok", and a
// click on "Ok" dismisses the job. If the run ends in between, runEnded() sets "Ok" directly. Both
// of the first two clicks write the log file with a fresh time.
void BulkJob::progressButtonClicked(const QString &caption)
{
    BulkProgressDlg *window = progressWindow();
    if (caption == QLatin1String(m_texts.abortCaption)) {
        if (!m_running)
            return;
        // Set first: a worker that the library lets go sees it at once.
        m_abortRequested = true;
        abortTransfer();
        if (window)
            window->setButtonText(abortedCaption);
        stampReport();
        updateLogFile();
    } else if (caption == abortedCaption) {
        if (window)
            window->setButtonText(okCaption);
        stampReport();
        updateLogFile();
    } else if (caption == okCaption) {
        if (window)
            window->hide();
        // During a run the click only leaves this mark, and runEnded() does the release; after the
        // run the job is released at once.
        m_dismissed = true;
        if (!m_running)
            release();
    } else if (caption == QLatin1String(m_texts.anotherCaption)) {
        // The parameter block of a run stays until its last event.
        if (m_running)
            return;
        // Not from inside the old window's own click handler.
        if (window) {
            window->hide();
            window->deleteLater();
        }
        m_progress = makeProgressWindow();
        showDialog();
    }
}
