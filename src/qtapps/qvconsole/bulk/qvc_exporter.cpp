// The export job and its progress window.
#include "qtapps/qvconsole/bulk/qvc_exporter.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>

#include "libs/ie/impexp.h"
#include "qtapps/qvconsole/bulk/qvc_bulklibrary.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

// Matched to the fields of BulkJob::Texts by position alone, so the order here has to follow that
// struct.
const BulkJob::Texts exportTexts = {
    "Export", "Abort Export", "Another Export", "Export Failed", "Export aborted.", "\n------\n", "Exporting from: ",
    false,
};

} // namespace

Exporter::Exporter(QWidget *window, DataItem *table) : BulkJobOf(window, table, exportTexts)
{
    // Creates the dialog that the next lines fill, so it has to come first.
    makeWindows();
    // The cast gives null for a null item and for one that is neither table nor view; the field
    // then stays as the dialog made it.
    if (auto *object = dynamic_cast<TableOrView *>(table))
        dialog()->tableEdit->setText(object->qualifiedName());
}

Exporter::~Exporter()
{
    // The worker thread may still be inside runTransfer(), which uses params and result, while
    // progressCallback() writes to this object's members. Both must be over before anything is
    // freed.
    wait();
    freeParams();
}

QString Exporter::sourceText(const QString &field)
{
    // A null string from userQuery() means the field is no query and goes through unchanged. If it
    // returns "select a from t", the library gets "(select a from t) x"; the x is the alias of the
    // derived table.
    const QString query = userQuery(field);
    return query.isNull() ? field : QStringLiteral("(") + query + QStringLiteral(") x");
}

bool Exporter::readSettings()
{
    ExporterDlg *d = dialog();
    params = ImpExpNewExportParams();
    result = ImpExpNewResult();
    // On this early return, whatever was allocated stays in params and result, where freeParams()
    // finds it.
    if (!d || !params || !result)
        return false;
    params->message_stream = stderr;

    BulkParams p(params);
    using K = ExportParamKind;
    p.transfer(K::NRB_VERSION, K::JOB_NAME, K::FORMAT_NAME, d);
    const QString fileName = d->fileEdit->text();
    p.texts({{K::DATE_FORMAT, d->out.dateFormat},
             {K::TIME_FORMAT, d->out.timeFormat},
             {K::TIMESTAMP_FORMAT, d->out.timestampFormat},
             {K::NULL_VALUE, d->out.defaultNull}});
    p.separator(K::SEPARATOR_CODE, K::SEPARATOR, d->out.delimiter);
    // The library reads this one as a whole number.
    if (d->out.omitQuotes->isEnabled() && d->out.omitQuotes->isChecked())
        p.number(K::NAIVE_DELIMITING, 1);
    p.flags({{K::COLUMN_NAMES_IN_HEADER, d->out.includeColumnNames},
             {K::TRIM_CHARS, d->out.trimChars},
             {K::TRIM_VARCHARS, d->out.trimVarchars},
             {K::IMPLIED_DECIMALS, d->out.impliedDecimals},
             {K::LEFT_JUSTIFY_INTEGERS, d->leftJustifyCheck},
             {K::IGNORE_WARNINGS, d->ignoreWarningsCheck},
             {K::ALLOW_QUERY_QUEUEING, d->queueQueriesCheck}});
    // A number the predicate turns down is not set at all: 1 leaves the parameter alone, 2 sets
    // it.
    p.numberIf(K::ERROR_LIMIT, d->maxErrorsEdit, [](int n) { return n > 1; });
    p.numberIf(K::ERROR_LOG_LIMIT, d->maxErrorsToLogEdit, [](int n) { return n > 1; });
    p.numberIf(K::MAX_RECORDS, d->maxRecordsEdit, [](int n) { return n > 0; });
    if (d->chooseCharsetRadio->isChecked())
        p.text(K::CHARSET, d->charsetEdit->text().toUtf8());
    p.text(K::TABLE_NAME, sourceText(d->tableEdit->text()).toUtf8());
    p.login(K::CONNECTION_STRING, K::USER_NAME, K::PASSWORD, currentDatabase());
    // This one choice decides both the open mode and what runFailed() may undo.
    const bool replace = d->deleteRadio->isChecked();
    p.flag(K::FILE_OPEN_MODE, replace ? FOMODE_DELETE : FOMODE_APPEND);
    // A replaced file stays as it was until the library's new one is
    // complete; what an appending run adds is taken back here.
    appendedFile = replace ? QString() : QFileInfo(fileName).absoluteFilePath();
    // Measured before the library opens the file. Appending to a file of 500 bytes gives 500, to
    // an empty one 0, and to a missing one -1, so an empty file that was there is not mistaken for
    // one the run created.
    appendedFrom = !replace && QFileInfo::exists(fileName) ? QFileInfo(fileName).size() : -1;
    ImpExpSetExportProgressCallback(params, progressCallback, this);
    return true;
}

int Exporter::progressCallback(ExportParams *, void *user, int64_t count, int32_t elapsedSeconds)
{
    // The figures are stored on every call, but an event is posted only when progressDue() allows
    // it. The stores come first, so the event's handler finds figures at least as new as the
    // report that caused it.
    auto *job = static_cast<Exporter *>(user);
    job->lastElapsed = elapsedSeconds;
    job->lastCount = count;
    if (job->progressDue())
        job->postJobEvent(1);
    // The answer is the same for every report; stopping a run goes through abortTransfer()
    // instead.
    return 0;
}

int Exporter::runTransfer()
{
    return bulkLibrary()->runExport(params, result);
}

void Exporter::abortTransfer()
{
    // params is null before the first readSettings() and after freeParams(), when there is nothing
    // to abort.
    if (params)
        ImpExpAbortExport(params);
}

void Exporter::freeParams()
{
    ImpExpFreeExportParams(params);
    ImpExpFreeResult(result);
    // Cleared so that a second call, such as the destructor's, does not free the same blocks
    // again, and so that abortTransfer() can tell they are gone.
    params = nullptr;
    result = nullptr;
}

void Exporter::runFailed()
{
    // Empty after a replacing run, which leaves nothing to take back.
    if (appendedFile.isEmpty())
        return;
    // A file of 500 bytes that grew to 800 is cut back to 500; one that was not there before the
    // run (-1) is removed.
    if (appendedFrom >= 0)
        QFile::resize(appendedFile, appendedFrom);
    else
        QFile::remove(appendedFile);
}

void Exporter::updateProgress()
{
    // Done before the window is looked for, because reportSuccess() takes its time from
    // shownProgress() even when no window is left.
    setShownProgress(lastElapsed);
    if (ExportProgressDlg *window = progressDialog()) {
        window->setValue(ExportProgressDlg::Rows, QString::number(qint64(lastCount)));
        window->setValue(ExportProgressDlg::Elapsed, QString::number(shownProgress()));
    }
}

QString Exporter::reportSuccess() const
{
    // The count comes straight from the last callback, so it includes reports for which no event
    // was posted.
    return QStringLiteral("Export succeeded.\nRows exported: ") + QString::number(qint64(lastCount)) +
           QStringLiteral(".\nTime: ") + QString::number(shownProgress()) + QStringLiteral(" seconds.\n\n\n");
}

// ---------------------------------------------------------------- progress window

ExportProgressDlg::ExportProgressDlg(Exporter *exporter, QWidget *parent, Qt::WindowFlags)
    : BulkProgressDlg(exporter, parent, QStringLiteral("Export Progress"),
                      {QStringLiteral("File:"), QStringLiteral("Rows exported:"), QStringLiteral("Time elapsed:")},
                      QStringLiteral("Another Export"), QStringLiteral("Abort Export"))
{
}

