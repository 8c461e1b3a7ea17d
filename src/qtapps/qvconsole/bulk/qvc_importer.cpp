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
    return QIntValidator::validate(input, pos) == Acceptable ? Acceptable : Invalid;
}

// ---------------------------------------------------------------- job

int ImporterEvent::eventType = -1;

ImporterEvent::ImporterEvent(int type, int value) : BulkJobEvent(type, value) {}

ImporterEvent::~ImporterEvent() = default;

Importer::Importer(QWidget *window, DataItem *table) : BulkJob(window, table, importTexts)
{
    setWindows(new ImporterDlg(this, window), new ImportProgressDlg(this, window));
    // A view is no target.
    if (table && table->inherits("Table")) {
        if (auto *object = dynamic_cast<TableOrViewOrScript *>(table))
            dialog()->tableEdit->setText(object->qualifiedName());
    }
}

Importer::~Importer()
{
    wait();
    freeParams();
}

ImporterDlg *Importer::dialog() const
{
    return static_cast<ImporterDlg *>(settingsDialog());
}

ImportProgressDlg *Importer::progressDialog() const
{
    return static_cast<ImportProgressDlg *>(progressWindow());
}

BulkProgressDlg *Importer::makeProgressWindow()
{
    return new ImportProgressDlg(this, mainWindow);
}

bool Importer::readSettings()
{
    ImporterDlg *d = dialog();
    m_rowsTaken = -1;
    m_recordsRead = -1;
    m_refused = 0;
    m_rejects.clear();
    params = ImpExpNewImportParams();
    result = ImpExpNewResult();
    if (!d || !params || !result)
        return false;
    params->message_stream = stderr;

    BulkLibrary *library = bulkLibrary();
    auto set = [this, library](int32_t kind, const void *value) {
        return library->setImportParam(params, kind, value);
    };
    auto text = [&](int32_t kind, const QByteArray &value) { status = set(kind, value.constData()); };
    auto number = [&](int32_t kind, int32_t value) { status = set(kind, &value); };
    auto flag = [&](int32_t kind, uint8_t value) { status = set(kind, &value); };
    auto on = [](const QAbstractButton *button) { return button->isEnabled() && button->isChecked(); };
    auto filled = [](const QLineEdit *edit) { return edit->isEnabled() && !edit->text().isEmpty(); };
    auto value = [](const QLineEdit *edit) { return edit->text().toInt(nullptr, 10); };

    int32_t version = 3;
    set(ImportParamKind::NRB_VERSION, &version);
    text(ImportParamKind::JOB_NAME, QFile::encodeName(d->fileEdit->text()));
    if (d->delimitedRadio->isChecked())
        text(ImportParamKind::FORMAT_NAME, "CSV");
    else if (d->nrbRadio->isChecked())
        text(ImportParamKind::FORMAT_NAME, "NRB");
    else if (d->userDefinedRadio->isChecked())
        text(ImportParamKind::FORMAT_NAME, d->formatEdit->text().toUtf8());
    if (d->maxNrbRecordEdit->isEnabled())
        number(ImportParamKind::MAX_RECORD_LENGTH, value(d->maxNrbRecordEdit));
    if (d->chooseCharsetRadio->isChecked())
        text(ImportParamKind::CHARSET, d->charsetEdit->text().toUtf8());
    if (on(d->createTableCheck)) {
        int32_t records = 1000;
        int32_t bytes = 0;
        if (on(d->sampleRowsRadio))
            records = value(d->sampleRowsEdit);
        if (on(d->sampleBytesRadio))
            bytes = value(d->sampleBytesEdit);
        if (bytes != 0)
            number(ImportParamKind::CREATE_SAMPLE_BYTES, bytes);
        else
            number(ImportParamKind::CREATE_SAMPLE_RECORDS, records);
    }
    if (filled(d->dateFormatEdit))
        text(ImportParamKind::DATE_FORMAT, d->dateFormatEdit->text().toUtf8());
    if (filled(d->timeFormatEdit))
        text(ImportParamKind::TIME_FORMAT, d->timeFormatEdit->text().toUtf8());
    if (filled(d->timestampFormatEdit))
        text(ImportParamKind::TIMESTAMP_FORMAT, d->timestampFormatEdit->text().toUtf8());
    if (filled(d->codepointEdit))
        number(ImportParamKind::UNKNOWN_CODEPOINT, firstCodePoint(d->codepointEdit->text()));
    if (d->centuryCombo->isEnabled() && d->centuryCombo->currentIndex() > 0) {
        // The first entry is the library's own window.
        const int16_t century = d->centuryCombo->currentIndex() == 1 ? 1900 : 2000;
        status = set(ImportParamKind::CENTURY_BASE, &century);
    }
    if (!d->updateStatisticsCheck->isChecked())
        flag(ImportParamKind::UPDATE_STATISTICS, 0);
    // Record 1 is where an import starts anyway; passed, it would refuse a
    // checkpoint frequency.
    if (d->startRecordEdit->isEnabled() && value(d->startRecordEdit) != 0 && value(d->startRecordEdit) != 1)
        number(ImportParamKind::START_RECORD, value(d->startRecordEdit));
    if (d->startByteEdit->isEnabled() && value(d->startByteEdit) != 0)
        number(ImportParamKind::START_BYTE, value(d->startByteEdit));
    if (d->startLineEdit->isEnabled() && value(d->startLineEdit) != 0)
        number(ImportParamKind::SKIP_LINES, value(d->startLineEdit));
    if (d->maxErrorsEdit->isEnabled() && value(d->maxErrorsEdit) > 1)
        number(ImportParamKind::ERROR_LIMIT, value(d->maxErrorsEdit));
    if (d->maxErrorsToLogEdit->isEnabled() && value(d->maxErrorsToLogEdit) > 1)
        number(ImportParamKind::ERROR_LOG_LIMIT, value(d->maxErrorsToLogEdit));
    if (on(d->ignoreWarningsCheck))
        flag(ImportParamKind::IGNORE_WARNINGS, 1);
    if (filled(d->errorLogFileEdit))
        text(ImportParamKind::REJECTED_ROWS_FILE, QFile::encodeName(d->errorLogFileEdit->text()));
    if (on(d->writeErrorsCheck))
        flag(ImportParamKind::WRITE_IMPORT_ERRORS, 1);
    if (filled(d->delimiterEdit)) {
        const Separator separator = separatorOption(d->delimiterEdit->text());
        if (separator.code)
            number(ImportParamKind::SEPARATOR_CODE, separator.code);
        else
            text(ImportParamKind::SEPARATOR, separator.text);
    }
    if (on(d->naiveDelimitingCheck))
        flag(ImportParamKind::NAIVE_DELIMITING, 1);
    if (on(d->separatorTerminatedCheck))
        flag(ImportParamKind::SEPARATOR_TERMINATED, 1);
    if (on(d->truncateColumnCheck))
        flag(ImportParamKind::TRUNCATE_COLUMNS, 1);
    if (on(d->truncateRowCheck))
        flag(ImportParamKind::TRUNCATE_ROWS, 1);
    if (on(d->padCheck))
        flag(ImportParamKind::PAD_SHORT_ROWS, 1);
    if (d->maxRecordsEdit->isEnabled() && value(d->maxRecordsEdit) > 0)
        number(ImportParamKind::MAX_RECORDS, value(d->maxRecordsEdit));
    if (filled(d->defaultNullEdit))
        text(ImportParamKind::NULL_VALUE, d->defaultNullEdit->text().toUtf8());
    if (on(d->noNullsCheck))
        flag(ImportParamKind::LOAD_NO_NULLS, 1);
    if (on(d->zeroLengthCheck))
        flag(ImportParamKind::ZERO_LENGTH_STRINGS, 1);
    if (on(d->trimVarcharsCheck))
        flag(ImportParamKind::TRIM_VARCHARS, 1);
    if (d->varcharThresholdEdit->isEnabled() && value(d->varcharThresholdEdit) != 0)
        number(ImportParamKind::VARCHAR_THRESHOLD, value(d->varcharThresholdEdit));
    if (on(d->impliedDecimalsCheck))
        flag(ImportParamKind::IMPLIED_DECIMALS, 1);
    if (d->decimalEdit->isEnabled() && d->decimalEdit->text() != QLatin1String("."))
        text(ImportParamKind::DECIMAL_POINT, d->decimalEdit->text().toUtf8());
    if (d->thousandsEdit->isEnabled() && d->thousandsEdit->text() != QLatin1String(","))
        text(ImportParamKind::THOUSANDS_SEPARATOR, d->thousandsEdit->text().toUtf8());
    if (filled(d->currencyEdit))
        number(ImportParamKind::CURRENCY_SYMBOL, firstCodePoint(d->currencyEdit->text()));
    if (filled(d->excludedColumnsEdit))
        text(ImportParamKind::EXCLUDED_COLUMNS, d->excludedColumnsEdit->text().toUtf8());
    if (filled(d->columnNameFileEdit))
        text(ImportParamKind::COLUMN_NAME_FILE, QFile::encodeName(d->columnNameFileEdit->text()));
    if (on(d->includeColumnNamesRadio))
        flag(ImportParamKind::COLUMN_NAMES_IN_HEADER, 1);
    if (filled(d->columnTypesEdit))
        text(ImportParamKind::COLUMN_TYPES, d->columnTypesEdit->text().toUtf8());
    if (filled(d->checkpointNameEdit))
        text(ImportParamKind::CHECKPOINT_NAME, d->checkpointNameEdit->text().toUtf8());
    if (on(d->restartCheckpointCheck))
        flag(ImportParamKind::RESTART_CHECKPOINT, 1);
    if (filled(d->checkpointFrequencyEdit))
        number(ImportParamKind::CHECKPOINT_FREQ, value(d->checkpointFrequencyEdit));
    text(ImportParamKind::TABLE_NAME, d->tableEdit->text().toUtf8());
    // The login reaches the library in memory only.
    if (Database *database = currentDatabase()) {
        set(ImportParamKind::CONNECTION_STRING, database->connectionString().toUtf8().constData());
        text(ImportParamKind::USER_NAME, database->user().toUtf8());
        text(ImportParamKind::PASSWORD, database->password().toUtf8());
    }
    if (d->createTableCheck->isChecked())
        flag(ImportParamKind::CREATE_TABLE, 1);
    number(ImportParamKind::FILE_OPEN_MODE, d->createTableCheck->isChecked() ? FOMODE_CREATE
                                            : d->deleteRadio->isChecked()    ? FOMODE_DELETE
                                                                             : FOMODE_APPEND);
    ImpExpSetImportFileProgressCallback(params, progressCallback, this);
    return true;
}

int Importer::progressCallback(ImportParams *, void *user, int64_t bytes, int64_t records, int64_t fileSize,
                               int32_t elapsedSeconds)
{
    auto *job = static_cast<Importer *>(user);
    job->lastBytes = bytes;
    job->lastRows = records;
    job->lastFileSize = fileSize;
    job->lastElapsed = elapsedSeconds;
    if (job->progressDue())
        job->postJobEvent(1);
    return 0;
}

int Importer::runTransfer()
{
    return bulkLibrary()->runImport(params, result);
}

void Importer::takeResult()
{
    // The records read are not the rows the server took: records that
    // failed conversion or that the server refused are counted apart. A
    // direct NRB import counts bytes where the others count records, and
    // the records it read, refused ones too, apart from both.
    m_rowsTaken = -1;
    m_recordsRead = -1;
    m_refused = 0;
    m_rejects.clear();
    if (!result)
        return;
    const qint64 rows = ImpExpResultCounter(result, 6);
    if (result->record_counts || rows >= 0)
        m_rowsTaken = rows;
    m_recordsRead = result->records_read;
    m_refused = ImpExpResultCounter(result, 3);
    m_rejects = resultMessages();
}

void Importer::abortTransfer()
{
    if (params)
        ImpExpAbortImport(params);
}

void Importer::freeParams()
{
    ImpExpFreeImportParams(params);
    ImpExpFreeResult(result);
    params = nullptr;
    result = nullptr;
}

void Importer::updateProgress()
{
    ImportProgressDlg *window = progressDialog();
    setShownProgress(lastElapsed);
    if (!window)
        return;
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
    QString remaining;
    if (size > 0) {
        percent = QString::number(int(double(bytes) / double(size) * 100));
        const double rate = elapsed > 0 ? double(bytes) / elapsed : 0;
        if (rate > 0)
            remaining = QString::number(int(double(size - bytes) / rate));
    }
    window->setValue(ImportProgressDlg::Percent, percent);
    window->setValue(ImportProgressDlg::Remaining, remaining);
}

QString Importer::recordCounts() const
{
    QString counts = QStringLiteral("Rows imported: ") +
                     QString::number(m_rowsTaken >= 0 ? m_rowsTaken : qint64(lastRows)) + QStringLiteral(".\n");
    // Records that did not land are told against those read.
    if (m_refused > 0) {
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

ImportProgressDlg::~ImportProgressDlg() = default;
