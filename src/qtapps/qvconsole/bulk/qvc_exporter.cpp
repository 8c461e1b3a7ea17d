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

const BulkJob::Texts exportTexts = {
    "Export", "Abort Export", "Another Export", "Export Failed", "Export aborted.", "\n------\n", "Exporting from: ",
    false,
};

} // namespace

int ExporterEvent::eventType = -1;

ExporterEvent::ExporterEvent(int type, int value) : BulkJobEvent(type, value) {}

ExporterEvent::~ExporterEvent() = default;

Exporter::Exporter(QWidget *window, DataItem *table) : BulkJob(window, table, exportTexts)
{
    setWindows(new ExporterDlg(this, window), new ExportProgressDlg(this, window));
    if (auto *object = dynamic_cast<TableOrView *>(table))
        dialog()->tableEdit->setText(object->qualifiedName());
}

Exporter::~Exporter()
{
    wait();
    freeParams();
}

ExporterDlg *Exporter::dialog() const
{
    return static_cast<ExporterDlg *>(settingsDialog());
}

ExportProgressDlg *Exporter::progressDialog() const
{
    return static_cast<ExportProgressDlg *>(progressWindow());
}

BulkProgressDlg *Exporter::makeProgressWindow()
{
    return new ExportProgressDlg(this, mainWindow);
}

QString Exporter::sourceText(const QString &field)
{
    const QString query = userQuery(field);
    return query.isNull() ? field : QStringLiteral("(") + query + QStringLiteral(") x");
}

bool Exporter::readSettings()
{
    ExporterDlg *d = dialog();
    params = ImpExpNewExportParams();
    result = ImpExpNewResult();
    if (!d || !params || !result)
        return false;
    params->message_stream = stderr;

    BulkLibrary *library = bulkLibrary();
    auto set = [this, library](int32_t kind, const void *value) {
        return library->setExportParam(params, kind, value);
    };
    auto text = [&](int32_t kind, const QByteArray &value) { status = set(kind, value.constData()); };
    auto number = [&](int32_t kind, int32_t value) { status = set(kind, &value); };
    auto flag = [&](int32_t kind, uint8_t value) { status = set(kind, &value); };
    auto on = [](const QAbstractButton *button) { return button->isEnabled() && button->isChecked(); };
    auto filled = [](const QLineEdit *edit) { return edit->isEnabled() && !edit->text().isEmpty(); };
    auto above = [](const QLineEdit *edit, int least) {
        return edit->isEnabled() && edit->text().toInt(nullptr, 10) > least;
    };

    number(ExportParamKind::NRB_VERSION, 3);
    const QString fileName = d->fileEdit->text();
    text(ExportParamKind::JOB_NAME, QFile::encodeName(fileName));
    if (d->delimitedRadio->isChecked())
        text(ExportParamKind::FORMAT_NAME, "CSV");
    else if (d->nrbRadio->isChecked())
        text(ExportParamKind::FORMAT_NAME, "NRB");
    else if (d->userDefinedRadio->isChecked())
        text(ExportParamKind::FORMAT_NAME, d->formatEdit->text().toUtf8());
    if (filled(d->dateFormatEdit))
        text(ExportParamKind::DATE_FORMAT, d->dateFormatEdit->text().toUtf8());
    if (filled(d->timeFormatEdit))
        text(ExportParamKind::TIME_FORMAT, d->timeFormatEdit->text().toUtf8());
    if (filled(d->timestampFormatEdit))
        text(ExportParamKind::TIMESTAMP_FORMAT, d->timestampFormatEdit->text().toUtf8());
    if (filled(d->delimiterEdit)) {
        const Separator separator = separatorOption(d->delimiterEdit->text());
        if (separator.code)
            number(ExportParamKind::SEPARATOR_CODE, separator.code);
        else
            text(ExportParamKind::SEPARATOR, separator.text);
    }
    if (on(d->includeColumnNamesCheck))
        flag(ExportParamKind::COLUMN_NAMES_IN_HEADER, 1);
    if (filled(d->defaultNullEdit))
        text(ExportParamKind::NULL_VALUE, d->defaultNullEdit->text().toUtf8());
    if (on(d->omitQuotesCheck))
        number(ExportParamKind::NAIVE_DELIMITING, 1);
    if (on(d->trimCharsCheck))
        flag(ExportParamKind::TRIM_CHARS, 1);
    if (on(d->trimVarcharsCheck))
        flag(ExportParamKind::TRIM_VARCHARS, 1);
    if (on(d->impliedDecimalsCheck))
        flag(ExportParamKind::IMPLIED_DECIMALS, 1);
    if (on(d->leftJustifyCheck))
        flag(ExportParamKind::LEFT_JUSTIFY_INTEGERS, 1);
    if (above(d->maxErrorsEdit, 1))
        number(ExportParamKind::ERROR_LIMIT, d->maxErrorsEdit->text().toInt(nullptr, 10));
    if (above(d->maxErrorsToLogEdit, 1))
        number(ExportParamKind::ERROR_LOG_LIMIT, d->maxErrorsToLogEdit->text().toInt(nullptr, 10));
    if (above(d->maxRecordsEdit, 0))
        number(ExportParamKind::MAX_RECORDS, d->maxRecordsEdit->text().toInt(nullptr, 10));
    if (on(d->ignoreWarningsCheck))
        flag(ExportParamKind::IGNORE_WARNINGS, 1);
    if (on(d->queueQueriesCheck))
        flag(ExportParamKind::ALLOW_QUERY_QUEUEING, 1);
    if (d->chooseCharsetRadio->isChecked())
        text(ExportParamKind::CHARSET, d->charsetEdit->text().toUtf8());
    text(ExportParamKind::TABLE_NAME, sourceText(d->tableEdit->text()).toUtf8());
    // The login reaches the library in memory only.
    if (Database *database = currentDatabase()) {
        set(ExportParamKind::CONNECTION_STRING, database->connectionString().toUtf8().constData());
        text(ExportParamKind::USER_NAME, database->user().toUtf8());
        text(ExportParamKind::PASSWORD, database->password().toUtf8());
    }
    const bool replace = d->deleteRadio->isChecked();
    flag(ExportParamKind::FILE_OPEN_MODE, replace ? FOMODE_DELETE : FOMODE_APPEND);
    // A replaced file stays as it was until the library's new one is
    // complete; what an appending run adds is taken back here.
    appendedFile = replace ? QString() : QFileInfo(fileName).absoluteFilePath();
    appendedFrom = !replace && QFileInfo::exists(fileName) ? QFileInfo(fileName).size() : -1;
    ImpExpSetExportProgressCallback(params, progressCallback, this);
    return true;
}

int Exporter::progressCallback(ExportParams *, void *user, int64_t count, int32_t elapsedSeconds)
{
    auto *job = static_cast<Exporter *>(user);
    job->lastElapsed = elapsedSeconds;
    job->lastCount = count;
    if (job->progressDue())
        job->postJobEvent(1);
    return 0;
}

int Exporter::runTransfer()
{
    return bulkLibrary()->runExport(params, result);
}

void Exporter::abortTransfer()
{
    if (params)
        ImpExpAbortExport(params);
}

void Exporter::freeParams()
{
    ImpExpFreeExportParams(params);
    ImpExpFreeResult(result);
    params = nullptr;
    result = nullptr;
}

void Exporter::runFailed()
{
    if (appendedFile.isEmpty())
        return;
    if (appendedFrom >= 0)
        QFile::resize(appendedFile, appendedFrom);
    else
        QFile::remove(appendedFile);
}

void Exporter::updateProgress()
{
    setShownProgress(lastElapsed);
    if (ExportProgressDlg *window = progressDialog()) {
        window->setValue(ExportProgressDlg::Rows, QString::number(qint64(lastCount)));
        window->setValue(ExportProgressDlg::Elapsed, QString::number(shownProgress()));
    }
}

QString Exporter::reportSuccess() const
{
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

ExportProgressDlg::~ExportProgressDlg() = default;
