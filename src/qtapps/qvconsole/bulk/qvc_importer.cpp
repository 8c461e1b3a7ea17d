// The import job and its progress window.
#include "qtapps/qvconsole/bulk/qvc_importer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>

#include "libs/ie/impexp.h"
#include "qtapps/qvconsole/bulk/qvc_bulklibrary.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

// Same layout as the export's texts, again matched by position; the last flag differs between the
// two jobs.
const BulkJob::Texts importTexts = {
    "Import",           "Abort Import", "Another Import", "Import Failed", "Import aborted.",
    "\n------\n\n------\n", "Importing to: ", true,
};

} // namespace

// ---------------------------------------------------------------- validator

QMyIntValidator::QMyIntValidator(int bottom, int top, QObject *parent) : QIntValidator(bottom, top, parent) {}

QMyIntValidator::~QMyIntValidator() = default;

QValidator::State QMyIntValidator::validate(QString &input, int &pos) const
{
    // QIntValidator answers Intermediate for text that could still become valid, and a line edit
    // lets that through; turned into Invalid, the keystroke is refused. With a range of 10 to 99
    // even a first 5 is refused, so the lower bound decides what can be typed digit by digit.
    return QIntValidator::validate(input, pos) == Acceptable ? Acceptable : Invalid;
}

// ---------------------------------------------------------------- job

Importer::Importer(QWidget *window, DataItem *table) : BulkJobOf(window, table, importTexts)
{
    // The dialog filled below is created here.
    makeWindows();
    // A view is no target.
    if (table && table->inherits("Table")) {
        // inherits() goes by the class name and accepts derived classes too; the cast is still
        // needed to reach qualifiedName().
        if (auto *object = dynamic_cast<TableOrViewOrScript *>(table))
            dialog()->tableEdit->setText(object->qualifiedName());
    }
}

Importer::~Importer()
{
    // runTransfer() on the worker thread uses params and result, and progressCallback() writes to
    // the atomics here, so the thread must have ended before either goes away.
    wait();
    freeParams();
}

bool Importer::readSettings()
{
    ImporterDlg *d = dialog();
    // Reset before anything can fail. Otherwise a start that gets no further would leave the
    // counts of the run before, and composeFailureText() would put them in front of the new
    // failure.
    m_rowsTaken = -1;
    m_recordsRead = -1;
    m_refused = 0;
    m_rejects.clear();
    params = ImpExpNewImportParams();
    result = ImpExpNewResult();
    // Blocks already allocated stay in the members for freeParams() to release.
    if (!d || !params || !result)
        return false;
    params->message_stream = stderr;
    BulkParams p(params);
    using K = ImportParamKind;
    p.transfer(K::NRB_VERSION, K::JOB_NAME, K::FORMAT_NAME, d);
    // The predicate accepts every number, so only the conditions of numberIf() itself decide
    // whether it is set.
    p.numberIf(K::MAX_RECORD_LENGTH, d->maxNrbRecordEdit, [](int) { return true; });
    if (d->chooseCharsetRadio->isChecked())
        p.text(K::CHARSET, d->charsetEdit->text().toUtf8());
    readSampleSize(p);
    p.texts({{K::DATE_FORMAT, d->in.dateFormat},
             {K::TIME_FORMAT, d->in.timeFormat},
             {K::TIMESTAMP_FORMAT, d->in.timestampFormat},
             {K::NULL_VALUE, d->in.defaultNull},
             {K::EXCLUDED_COLUMNS, d->in.excludedColumns},
             {K::COLUMN_TYPES, d->columnTypesEdit},
             {K::CHECKPOINT_NAME, d->checkpointNameEdit}});
    p.firstCharacter(K::UNKNOWN_CODEPOINT, d->in.codepoint);
    // Entry 0 sets nothing, entry 1 gives 1900 and a later entry 2000.
    if (d->centuryCombo->isEnabled() && d->centuryCombo->currentIndex() > 0) {
        // The first entry is the library's own window.
        const int16_t century = d->centuryCombo->currentIndex() == 1 ? 1900 : 2000;
        p.set(K::CENTURY_BASE, &century);
    }
    // Only the unticked box is passed, as 0; a ticked one leaves the library's default in force.
    if (!d->in.updateStatistics->isChecked())
        p.flag(K::UPDATE_STATISTICS, 0);
    // Record 1 is where an import starts anyway; passed, it would refuse a
    // checkpoint frequency.
    p.numberIf(K::START_RECORD, d->in.startRecord, [](int n) { return n != 0 && n != 1; });
    // A 0 here and in the next field means starting at the beginning, which needs no parameter.
    p.numberIf(K::START_BYTE, d->startByteEdit, [](int n) { return n != 0; });
    p.numberIf(K::SKIP_LINES, d->startLineEdit, [](int n) { return n != 0; });
    // Both 0 and 1 are left out here and in the next line; the first number that is set is 2.
    p.numberIf(K::ERROR_LIMIT, d->in.errorsToStop, [](int n) { return n > 1; });
    p.numberIf(K::ERROR_LOG_LIMIT, d->in.errorsToLog, [](int n) { return n > 1; });
    p.numberIf(K::MAX_RECORDS, d->in.maxRecords, [](int n) { return n > 0; });
    p.numberIf(K::VARCHAR_THRESHOLD, d->varcharThresholdEdit, [](int n) { return n != 0; });
    // File names go through encodeName(), which gives the encoding the file system calls expect,
    // whereas names and texts for the server are passed as UTF-8.
    if (d->errorLogFileEdit->isEnabled() && !d->errorLogFileEdit->text().isEmpty())
        p.text(K::REJECTED_ROWS_FILE, QFile::encodeName(d->errorLogFileEdit->text()));
    if (d->columnNameFileEdit->isEnabled() && !d->columnNameFileEdit->text().isEmpty())
        p.text(K::COLUMN_NAME_FILE, QFile::encodeName(d->columnNameFileEdit->text()));
    p.separator(K::SEPARATOR_CODE, K::SEPARATOR, d->in.delimiter);
    p.flags({{K::IGNORE_WARNINGS, d->in.ignoreWarnings},
             {K::WRITE_IMPORT_ERRORS, d->in.writeErrors},
             {K::NAIVE_DELIMITING, d->in.naiveDelimiting},
             {K::SEPARATOR_TERMINATED, d->in.separatorTerminated},
             {K::TRUNCATE_COLUMNS, d->in.truncateColumn},
             {K::TRUNCATE_ROWS, d->in.truncateRow},
             {K::PAD_SHORT_ROWS, d->in.pad},
             {K::LOAD_NO_NULLS, d->in.noNulls},
             {K::ZERO_LENGTH_STRINGS, d->in.zeroLength},
             {K::TRIM_VARCHARS, d->in.trimVarchars},
             {K::IMPLIED_DECIMALS, d->in.impliedDecimals},
             {K::COLUMN_NAMES_IN_HEADER, d->includeColumnNamesRadio},
             {K::RESTART_CHECKPOINT, d->restartCheckpointCheck}});
    // Only a departure from the default is passed. With "," as decimal point and "." for thousands
    // both parameters are set; with "." and "," neither is.
    if (d->in.decimal->isEnabled() && d->in.decimal->text() != QLatin1String("."))
        p.text(K::DECIMAL_POINT, d->in.decimal->text().toUtf8());
    if (d->in.thousands->isEnabled() && d->in.thousands->text() != QLatin1String(","))
        p.text(K::THOUSANDS_SEPARATOR, d->in.thousands->text().toUtf8());
    p.firstCharacter(K::CURRENCY_SYMBOL, d->in.currency);
    // A typed 0 has to be told from an empty field, so the predicate ignores the number and looks
    // at the text.
    p.numberIf(K::CHECKPOINT_FREQ, d->checkpointFrequencyEdit, [d](int) {
        return !d->checkpointFrequencyEdit->text().isEmpty();
    });
    // Passed as typed: unlike the export's source, an import's target cannot be a query.
    p.text(K::TABLE_NAME, d->tableEdit->text().toUtf8());
    p.login(K::CONNECTION_STRING, K::USER_NAME, K::PASSWORD, currentDatabase());
    if (d->createTableCheck->isChecked())
        p.flag(K::CREATE_TABLE, 1);
    // Creating the table outranks the other two modes: with both createTableCheck and remove
    // checked the mode is FOMODE_CREATE. Appending is what remains when neither is checked.
    p.number(K::FILE_OPEN_MODE, d->createTableCheck->isChecked() ? FOMODE_CREATE
                                : d->in.remove->isChecked()    ? FOMODE_DELETE
                                                                 : FOMODE_APPEND);
    // The library keeps a plain pointer to this job, which holds good because the destructor waits
    // for the run to end.
    ImpExpSetImportFileProgressCallback(params, progressCallback, this);
    return true;
}

void Importer::readSampleSize(BulkParams &p) const
{
    ImporterDlg *d = dialog();
    // A sample size has a meaning only for a table the import creates.
    if (!d->createTableCheck->isEnabled() || !d->createTableCheck->isChecked())
        return;
    // toInt() gives 0 for text that is no number, so an empty field counts as 0 below.
    auto value = [](const QLineEdit *edit) { return edit->text().toInt(nullptr, 10); };
    const bool rows = d->sampleRowsRadio->isEnabled() && d->sampleRowsRadio->isChecked();
    const bool bytes = d->sampleBytesRadio->isEnabled() && d->sampleBytesRadio->isChecked();
    // Bytes are used only if chosen and not 0. Every other case sets a number of records: 250 with
    // the rows radio chosen and 250 typed, but 1000 with neither radio chosen, or with bytes
    // chosen and 0 typed.
    if (bytes && value(d->sampleBytesEdit) != 0)
        p.number(ImportParamKind::CREATE_SAMPLE_BYTES, value(d->sampleBytesEdit));
    else
        p.number(ImportParamKind::CREATE_SAMPLE_RECORDS, rows ? value(d->sampleRowsEdit) : 1000);
}

int Importer::progressCallback(ImportParams *, void *user, int64_t bytes, int64_t records, int64_t fileSize,
                               int32_t elapsedSeconds)
{
    // Each value is atomic by itself, but the four are not stored as one: a reader on another
    // thread may see the bytes of this report beside the records of the last.
    auto *job = static_cast<Importer *>(user);
    job->lastBytes = bytes;
    job->lastRows = records;
    job->lastFileSize = fileSize;
    job->lastElapsed = elapsedSeconds;
    // Events are posted only when due, yet the values above are stored each time, so the closing
    // report has the last ones.
    if (job->progressDue())
        job->postJobEvent(1);
    return 0;
}

int Importer::runTransfer()
{
    // Fills result, which takeResult() reads afterwards.
    return bulkLibrary()->runImport(params, result);
}

void Importer::takeResult()
{
    // The records read are not the rows the server took: records that
    // failed conversion or that the server refused are counted apart. A
    // direct NRB import counts bytes where the others count records, and
    // the records it read, refused ones too, apart from both.
    m_rowsTaken = -1;
    // The defaults stand if there is no result, so no reader mistakes old counts for those of this
    // run.
    m_recordsRead = -1;
    m_refused = 0;
    m_rejects.clear();
    // Must be called before freeParams(), which clears result.
    if (!result)
        return;
    // With record_counts unset and a negative counter, m_rowsTaken stays -1, and the texts then
    // show lastRows, the records the last progress report gave.
    const qint64 rows = ImpExpResultCounter(result, 6);
    if (result->record_counts || rows >= 0)
        m_rowsTaken = rows;
    m_recordsRead = result->records_read;
    m_refused = ImpExpResultCounter(result, 3);
    // Kept as a string of its own, so it remains after result is freed.
    m_rejects = resultMessages();
}

void Importer::abortTransfer()
{
    // Null when no parameter block is held, and then there is no run to reach.
    if (params)
        ImpExpAbortImport(params);
}

void Importer::freeParams()
{
    ImpExpFreeImportParams(params);
    ImpExpFreeResult(result);
    // The destructor calls this again after any earlier call; cleared pointers keep it from
    // freeing the blocks twice.
    params = nullptr;
    result = nullptr;
}

void Importer::updateProgress()
{
    ImportProgressDlg *window = progressDialog();
    // Recorded even when the window is gone.
    setShownProgress(lastElapsed);
    if (!window)
        return;
    // Read once into locals, since the worker may store a new report at any moment: percentage and
    // remaining time are then worked out from the same numbers.
    const qint64 bytes = lastBytes;
    const qint64 size = lastFileSize;
    const int elapsed = lastElapsed;
    window->setValue(ImportProgressDlg::FileSize, QString::number(size));
    // Records read while the run goes on; the rows the server took once
    // it has ended.
    window->setValue(ImportProgressDlg::Rows,
                     QString::number(m_rowsTaken >= 0 ? m_rowsTaken : qint64(lastRows)));
    window->setValue(ImportProgressDlg::Bytes, QString::number(bytes));
    window->setValue(ImportProgressDlg::Elapsed, QString::number(shownProgress()));
    // Without a size there is nothing to measure against.
    QString percent;
    // Stays empty, like the percentage, when the size is 0 or -1.
    QString remaining;
    if (size > 0) {
        // With 250 of 1000 bytes after 5 seconds this gives 25; the rate is 50 bytes a second and
        // the remaining 750 bytes take 15 seconds. The casts cut off fractions, so 999 of 1000
        // bytes shows 99.
        percent = QString::number(int(double(bytes) / double(size) * 100));
        // In the first second elapsed is still 0; the rate of 0 avoids the division and leaves the
        // remaining time blank.
        const double rate = elapsed > 0 ? double(bytes) / elapsed : 0;
        if (rate > 0)
            remaining = QString::number(int(double(size - bytes) / rate));
    }
    // Set even when empty, which clears a figure shown earlier.
    window->setValue(ImportProgressDlg::Percent, percent);
    window->setValue(ImportProgressDlg::Remaining, remaining);
}

QString Importer::recordCounts() const
{
    // Tested with >= 0, so a run in which the server took no rows says 0 and does not fall back on
    // the records read. With 95 taken, 100 read and 5 refused, the text has all three lines; with
    // none refused, only the first.
    QString counts = QStringLiteral("Rows imported: ") +
                     QString::number(m_rowsTaken >= 0 ? m_rowsTaken : qint64(lastRows)) + QStringLiteral(".\n");
    // Records that did not land are told against those read.
    if (m_refused > 0) {
        // A count of -1 means the records were not counted, and the line is left out.
        if (m_recordsRead >= 0)
            counts += QStringLiteral("Records read: ") + QString::number(m_recordsRead) + QStringLiteral(".\n");
        counts += QStringLiteral("Records with errors: ") + QString::number(m_refused) + QStringLiteral(".\n");
    }
    return counts;
}

QString Importer::reportSuccess() const
{
    // Every record refused, as the library told it: the run report is
    // where the user finds what did not land.
    return QStringLiteral("Import succeeded.\n") + recordCounts() + QStringLiteral("Time: ") +
           QString::number(int(lastElapsed)) + QStringLiteral(" seconds.\n") + m_rejects + QStringLiteral("\n\n");
}

void Importer::composeFailureText()
{
    // The base class writes failureText first and the counts are then put in front of it; in the
    // other order they would be overwritten. m_refused has its value from takeResult(), which must
    // have run by now.
    BulkJob::composeFailureText();
    // A run the refused records stopped (a direct NRB import stops at the
    // first) tells how far it got before their reasons.
    if (m_refused > 0)
        failureText = recordCounts() + failureText;
}

// ---------------------------------------------------------------- progress window

ImportProgressDlg::ImportProgressDlg(Importer *importer, QWidget *parent, Qt::WindowFlags)
    : BulkProgressDlg(importer, parent, QStringLiteral("Import Progress"),
                      {QStringLiteral("File:"), QStringLiteral("File size:"), QStringLiteral("Bytes imported:"),
                       QStringLiteral("Rows imported:"), QStringLiteral("Percent complete:"),
                       QStringLiteral("Time elapsed:"), QStringLiteral("Estimated time remaining:")},
                      QStringLiteral("Another Import"), QStringLiteral("Abort Import"))
{
}

