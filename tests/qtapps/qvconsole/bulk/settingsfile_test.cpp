// The settings files of the import and export dialogs: what a fresh dialog
// writes, a round trip through a second dialog, the reading rules, and the
// folder the two buttons remember.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <functional>

#include "bulk_test.h"
#include "qtapps/qvconsole/bulk/qvc_exporter.h"
#include "qtapps/qvconsole/bulk/qvc_importer.h"
#include "qtapps/qvconsole/bulk/qvc_loader.h"
#include "qtapps/qvconsole/bulk/qvc_unloader.h"
#include "qtapps/qvconsole/bulk/qvc_transfersettings.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/test_files.h"

namespace {

using bulktest::button;
using bulktest::enabled;
using bulktest::field;

// Presses the Save Settings and Load Settings buttons of the Importer, Exporter, Loader and
// Unloader dialogs and checks both the files and the controls. A ModalAnswerer is given its
// answers before the click, because the click does not return until the modal windows it opens are
// closed. A dialog hands out its table of key names and controls through settingsKeys(), and
// values() turns that table into NAME=value lines, so states can be compared before and after a
// load. The strings below hold the exact bytes expected from untouched dialogs. Files are written
// to a temporary folder owned by the fixture, and the folder the buttons remember is read through
// its settings object.
const char freshImport[] = "# QVConsole Import Settings\n"
                           "FILENAME=\nFIXEDWIDTH=0\nFORMAT=\nDELIMITED=1\nNRB=0\nMAXNRBRECORDSIZE=32740\n"
                           "DEFAULTCHARSET=1\nCHOOSECHARSET=0\nCHARSET=\nTABLE=\nCREATETABLE=0\n"
                           "CREATETABLESAMPLEROWS=1\nCREATETABLEROWS=1000\nCREATETABLESAMPLEBYTES=0\n"
                           "CREATETABLEBYTES=1000\nAPPEND=1\nDELETE=0\nUPDATESTATS=1\nTRUNCATECOLUMN=0\n"
                           "TRUNCATEROW=0\nPAD=0\nMAXRECORDS=-1\nDEFAULTNULL=\nSTARTRECORD=1\nSTARTBYTE=0\n"
                           "STARTLINE=0\nMAXERRORS=1\nMAXERRORSTOLOG=0\nERRORLOGFILE=\nIGNOREWARN=0\n"
                           "WRITEERRORSTOTABLE=0\nDELIMITER=,\nNAIVEDELIMITING=0\nSEPARATORTERMINATED=0\n"
                           "NONULLS=0\nZEROLENGTHSTRINGS=0\nTRIMVARCHARS=0\nVARCHARTHRESHOLD=0\nIMPLIEDDP=0\n"
                           "DATEFORMAT=\nTIMEFORMAT=\nTIMESTAMPFORMAT=\nCODEPOINTFORUNKNOWN=\nCENTURY=0\n"
                           "DECIMALS=.\nTHOUSANDS=,\nCURRENCY=\nEXCLUDEDCOLUMNS=\nDEFAULTCOLUMNNAMES=1\n"
                           "INCLUDECOLUMNNAMES=0\nFILECOLUMNNAMES=0\nCOLUMNNAMEFILE=\nCOLUMNTYPES=\n"
                           "USECHECKPOINTS=0\nCHECKPOINTNAME=\nRESTARTCHECKPOINT=0\nCHECKPOINTFREQ=10000\n"
                           "LOGFILENAME=\n";

// Unlike the import file, this one starts with DELETE=1 and APPEND=0, and with both DEFAULTCHARSET
// and CHOOSECHARSET at 0: neither button of that pair is chosen in a fresh dialog, and the file
// records that as it is.
const char freshExport[] = "# QVConsole Export Settings\n"
                           "FILENAME=\nFIXEDWIDTH=0\nFORMAT=\nDELIMITED=1\nNRB=0\nTABLE=\nAPPEND=0\nDELETE=1\n"
                           "DEFAULTNULL=\nDELIMITER=,\nIMPLIEDDP=0\nLEFTJUSTIFY=0\nINCLUDECOLNAMES=0\nTRIMCHARS=0\n"
                           "TRIMVARCHARS=0\nOMITSTRINGQUOTES=0\nDATEFORMAT=\nTIMEFORMAT=\nTIMESTAMPFORMAT=\n"
                           "MAXERRORS=1\nMAXERRORSTOLOG=0\nIGNOREWARN=0\nMAXRECORDS=-1\nQUERYQUEUEING=0\n"
                           "DEFAULTCHARSET=0\nCHOOSECHARSET=0\nCHARSET=\nLOGFILENAME=\n";

// Its 40 keys all occur in the import file too, in the same order, but two starting values differ:
// UPDATESTATS is 0 here and 1 there, and CHARSET is ASCII here and empty there.
const char freshLoad[] = "# QVConsole Loader Settings\n"
                         "FILENAME=\nFIXEDWIDTH=0\nFORMAT=\nDELIMITED=1\nNRB=0\nMAXNRBRECORDSIZE=32740\n"
                         "DEFAULTCHARSET=1\nCHOOSECHARSET=0\nCHARSET=ASCII\nTABLE=\nAPPEND=1\nDELETE=0\n"
                         "UPDATESTATS=0\nTRUNCATECOLUMN=0\nTRUNCATEROW=0\nPAD=0\nMAXRECORDS=-1\nDEFAULTNULL=\n"
                         "STARTRECORD=1\nMAXERRORS=1\nMAXERRORSTOLOG=0\nERRORLOGFILE=\nIGNOREWARN=0\n"
                         "WRITEERRORSTOTABLE=0\nDELIMITER=,\nNAIVEDELIMITING=0\nSEPARATORTERMINATED=0\nNONULLS=0\n"
                         "ZEROLENGTHSTRINGS=0\nTRIMVARCHARS=0\nIMPLIEDDP=0\nDATEFORMAT=\nTIMEFORMAT=\n"
                         "TIMESTAMPFORMAT=\nCODEPOINTFORUNKNOWN=\nDECIMALS=.\nTHOUSANDS=,\nCURRENCY=\n"
                         "EXCLUDEDCOLUMNS=\nLOGFILENAME=\n";

// Of the 28 export keys this has 23, without LEFTJUSTIFY, MAXERRORS, MAXERRORSTOLOG, IGNOREWARN
// and MAXRECORDS. COMPRESSEDNRB is its one key that the export file does not have, which makes 24.
const char freshUnload[] = "# QVConsole Unload Settings\n"
                           "FILENAME=\nFIXEDWIDTH=0\nFORMAT=\nDELIMITED=1\nNRB=0\nCOMPRESSEDNRB=0\nTABLE=\nAPPEND=0\n"
                           "DELETE=1\nDEFAULTNULL=\nDELIMITER=,\nIMPLIEDDP=0\nINCLUDECOLNAMES=0\nTRIMCHARS=0\n"
                           "TRIMVARCHARS=0\nOMITSTRINGQUOTES=0\nDATEFORMAT=\nTIMEFORMAT=\nTIMESTAMPFORMAT=\n"
                           "QUERYQUEUEING=0\nDEFAULTCHARSET=0\nCHOOSECHARSET=0\nCHARSET=\nLOGFILENAME=\n";

// The helpers are public because roundTrip, a free function template outside the fixture, calls
// press and values. GoogleTest builds a new fixture for each test, so neither files nor the
// temporary folder carry over from one test to the next.
class SettingsFiles : public ::testing::Test
{
public:
    // Joins the name to the temporary folder without checking that anything exists there, so it
    // serves for files still to be written as well.
    QString path(const char *name) const { return folder.filePath(QString::fromLatin1(name)); }

    // Presses "Save Settings" or "Load Settings" and answers the file
    // dialog with the path.
    static void press(QDialog *dialog, const char *button, const QString &file)
    {
        // The answer has to be queued before the click: the click runs the file dialog to its end,
        // and nothing after it would execute while that dialog waits.
        qvctest::ModalAnswerer answerer;
        answerer.fileName(file);
        bulktest::button(dialog, QString::fromLatin1(button))->click();
        // An answer left over means that the button opened no file dialog. Without this check such
        // a button would go unnoticed in tests that expect unchanged values.
        EXPECT_EQ(answerer.pending(), 0);
    }

    // Gives one NAME=value string per key, in the form of a line in the settings file and in table
    // order. Index i of the result therefore belongs to keys[i], which the comparisons below rely
    // on. Keys without a control get an entry too, so valueOf has to accept a null control.
    static QStringList values(const QList<transfersettings::Key> &keys)
    {
        QStringList all;
        for (const transfersettings::Key &key : keys)
            all << QString::fromLatin1(key.name) + "=" + transfersettings::valueOf(key.control);
        return all;
    }

protected:
    bulktest::Settings settings;
    QTemporaryDir folder;
};

TEST_F(SettingsFiles, AFreshDialogWritesEveryKeyInTableOrderWithLfOnly)
{
    Importer importer(nullptr, nullptr);
    Exporter exporter(nullptr, nullptr);
    press(importer.dialog(), "Save Settings", path("fresh.imp"));
    press(exporter.dialog(), "Save Settings", path("fresh.exp"));
    // Compares raw bytes, not decoded text, so a CR, a byte order mark, another key order or a
    // lost final line feed makes the test fail.
    EXPECT_EQ(qvctest::readBytes(path("fresh.imp")), QByteArray(freshImport));
    EXPECT_EQ(qvctest::readBytes(path("fresh.exp")), QByteArray(freshExport));
    // 58 and 28 are the numbers of lines under the headings of freshImport and freshExport. A key
    // added to a table needs its line in the string and a new count here.
    EXPECT_EQ(importer.dialog()->settingsKeys().size(), 58);
    EXPECT_EQ(exporter.dialog()->settingsKeys().size(), 28);

    Loader loader(nullptr, nullptr);
    Unloader unloader(nullptr, nullptr);
    press(loader.dialog(), "Save Settings", path("fresh.ldr"));
    press(unloader.dialog(), "Save Settings", path("fresh.uldr"));
    EXPECT_EQ(qvctest::readBytes(path("fresh.ldr")), QByteArray(freshLoad));
    EXPECT_EQ(qvctest::readBytes(path("fresh.uldr")), QByteArray(freshUnload));
}

// Every control away from its initial value: texts, checks, the last
// button of each group, the last century.
void changeEverything(const QList<transfersettings::Key> &keys)
{
    for (const transfersettings::Key &key : keys) {
        // The text has blanks at both ends, a second = and a #, so a reader that trims, splits at
        // a later = or cuts off comments fails the round trip. It goes into number fields as well,
        // since setText does not apply a validator. Radio buttons are set to true, not toggled,
        // because checking one unchecks its group: with FIXEDWIDTH, DELIMITED and NRB in that
        // order, NRB stays checked. A key with a null control matches none of the casts and is
        // skipped.
        if (auto *edit = qobject_cast<QLineEdit *>(key.control))
            edit->setText(QStringLiteral(" v=%1 # ").arg(key.name));
        else if (auto *list = qobject_cast<QComboBox *>(key.control))
            list->setCurrentIndex(list->count() - 1);
        else if (auto *choice = qobject_cast<QAbstractButton *>(key.control))
            choice->setChecked(qobject_cast<QRadioButton *>(choice) ? true : !choice->isChecked());
    }
}

// Saves a fully changed dialog and loads the file into a second, fresh one, then compares the two
// key by key. The optional callback changes controls of the first dialog that have no key, to show
// that they do not travel with the file.
template <class Job>
void roundTrip(const QString &file, const std::function<void(QDialog *)> &untouched = {})
{
    Job first(nullptr, nullptr);
    Job second(nullptr, nullptr);
    changeEverything(first.dialog()->settingsKeys());
    const QStringList saved = SettingsFiles::values(first.dialog()->settingsKeys());
    // Guards against an empty proof: if the changes had no effect, the comparison after loading
    // would succeed even if nothing was read. A failed ASSERT leaves roundTrip, not the test that
    // called it.
    ASSERT_NE(saved, SettingsFiles::values(second.dialog()->settingsKeys()));
    if (untouched)
        untouched(first.dialog());
    // The expected values were taken before the callback ran, so a callback that disturbed a keyed
    // control would show up as a difference after loading.
    SettingsFiles::press(first.dialog(), "Save Settings", file);
    SettingsFiles::press(second.dialog(), "Load Settings", file);
    EXPECT_EQ(SettingsFiles::values(second.dialog()->settingsKeys()), saved);
    if (untouched) {
        // What has no key is not in the file.
        EXPECT_EQ(field(second.dialog(), "Quote Character")->text(), "\"");
        EXPECT_FALSE(button(second.dialog(), "Preserve leading spaces")->isChecked());
    }
}

TEST_F(SettingsFiles, LoadingASavedFileRestoresEveryControl)
{
    roundTrip<Importer>(path("all.imp"));
    roundTrip<Exporter>(path("all.exp"));
}

TEST_F(SettingsFiles, LoadAndUnloadFilesRestoreEveryKeyedControl)
{
    // Both controls are moved off their starting state, a double quote and an unticked box. If the
    // file carried them, the second dialog would show the single quote and the tick.
    roundTrip<Loader>(path("all.ldr"), [](QDialog *d) {
        field(d, "Quote Character")->setText("'");
        button(d, "Preserve leading spaces")->click();
    });
    roundTrip<Unloader>(path("all.uldr"));
}

TEST_F(SettingsFiles, LoadAndUnloadReadingRules)
{
    using Check = std::function<void(QDialog *)>;
    auto text = [](QDialog *d, const char *name) { return field(d, QString::fromLatin1(name))->text(); };
    auto checked = [](QDialog *d, const char *name) { return button(d, QString::fromLatin1(name))->isChecked(); };
    // One row per rule: load picks the Loader or the Unloader, name labels a failure, file is the
    // content to read, and check looks at the dialog afterwards. The checks capture the two
    // lambdas above by reference, so those have to stay in scope until the loop is done.
    const struct {
        bool load;
        const char *name;
        QByteArray file;
        Check check;
    } cases[] = {
        {true, "NRB alone", "NRB=1\n", [&](QDialog *d) {
             EXPECT_TRUE(checked(d, "NRB"));
             EXPECT_FALSE(enabled(d, "Field delimiter:"));
             EXPECT_FALSE(enabled(d, "Date format:"));
             // The loop puts "start" into this field before loading. A key that the file does not
             // mention leaves its control alone.
             EXPECT_EQ(text(d, "Filename:"), "start");
         }},
        {true, "no format key is 1", "FIXEDWIDTH=0\nDELIMITED=0\nNRB=0\n", [&](QDialog *d) {
             // A 0 does not uncheck a radio button. Delimited is checked in a fresh dialog, and
             // three lines with 0 leave it so.
             EXPECT_TRUE(checked(d, "Delimited"));
         }},
        {true, "two format keys are 1", "FIXEDWIDTH=1\nNRB=1\n", [&](QDialog *d) {
             // Lines take effect in file order. FIXEDWIDTH=1 selects its button first, then NRB=1
             // selects another of the same group and thereby unchecks it.
             EXPECT_TRUE(checked(d, "NRB"));
             EXPECT_FALSE(checked(d, "User defined"));
         }},
        {true, "true is no 1", "APPEND=true\nDELETE=0\nUPDATESTATS=yes\n", [&](QDialog *d) {
             // Append is already checked in a fresh Loader. APPEND=true does not count as 1, and a
             // radio key with another value than 1 changes nothing.
             EXPECT_TRUE(checked(d, "Append loaded data"));
             EXPECT_FALSE(checked(d, "Update statistics"));
         }},
        {true, "a format with =, CR LF", "FIXEDWIDTH=1\r\nFORMAT=a=b\r\n", [&](QDialog *d) {
             // The line is cut at its first =, so the value keeps the second one, and the CR
             // before the line feed is not part of it.
             EXPECT_EQ(text(d, "Format:"), "a=b");
             EXPECT_TRUE(enabled(d, "Load"));
         }},
        {true, "a number outside the field's range", "MAXNRBRECORDSIZE=0\nMAXRECORDS=x\n", [&](QDialog *d) {
             // Loading puts the text in as it stands, with no range or number check: both 0 and x
             // arrive in their fields.
             EXPECT_EQ(text(d, "Max NRB Record size:"), "0");
             EXPECT_EQ(text(d, "Maximum number of records (-1=unlimited):"), "x");
         }},
        {false, "NRB alone", "NRB=1\n", [&](QDialog *d) {
             EXPECT_TRUE(checked(d, "NRB"));
             EXPECT_FALSE(enabled(d, "Field delimiter:"));
             // With NRB chosen, the character set choice is unavailable as well as the delimiter.
             EXPECT_FALSE(enabled(d, "Default"));
         }},
        {false, "the file name alone", "FILENAME\n", [&](QDialog *d) {
             // A line without = is a key with an empty value, so it clears "start". With no file
             // name the Unload button is then disabled.
             EXPECT_EQ(text(d, "Filename:"), "");
             EXPECT_FALSE(enabled(d, "Unload"));
         }},
        {false, "query queueing is ignored", "QUERYQUEUEING=1\nTABLE=select 1\n", [&](QDialog *d) {
             EXPECT_EQ(text(d, "Table or Query:"), "select 1");
         }},
        {false, "lower case and blanks", "filename=x\n FILENAME=y\nFILENAME =z\nDELIMITER= |\n", [&](QDialog *d) {
             // Case and blanks count in a key: filename, FILENAME with a blank before it and
             // FILENAME with a blank after it all match nothing. The blank after DELIMITER=
             // belongs to the value and stays.
             EXPECT_EQ(text(d, "Filename:"), "start");
             EXPECT_EQ(text(d, "Field delimiter:"), " |");
         }},
        {false, "no character set chosen stays so", "DEFAULTCHARSET=0\nCHOOSECHARSET=0\n", [&](QDialog *d) {
             // Neither button is chosen in a fresh Unloader, and two zeros do not make the dialog
             // pick one.
             EXPECT_FALSE(checked(d, "Default"));
             EXPECT_FALSE(checked(d, "Choose"));
         }},
        {false, "a check box by a blank and 1", "TRIMCHARS= 1\nINCLUDECOLNAMES=1\n", [&](QDialog *d) {
             EXPECT_FALSE(checked(d, "Trim Chars"));
             EXPECT_TRUE(checked(d, "Include column names"));
         }},
    };
    // New dialogs for each row, so nothing that one file set can reach the next check.
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        Loader loader(nullptr, nullptr);
        Unloader unloader(nullptr, nullptr);
        // The two dialogs have different types, and the conditional operator needs one common
        // type, hence the casts.
        QDialog *d = each.load ? static_cast<QDialog *>(loader.dialog()) : static_cast<QDialog *>(unloader.dialog());
        // The file name and table are filled in so that a key that was not read can be told from
        // one that was read as empty, and so that an empty field does not by itself keep Load or
        // Unload disabled.
        field(d, "Filename:")->setText("start");
        field(d, each.load ? "Table:" : "Table or Query:")->setText("T");
        ASSERT_TRUE(qvctest::writeBytes(path("case.set"), each.file));
        press(d, "Load Settings", path("case.set"));
        each.check(d);
    }
}

TEST_F(SettingsFiles, LoadAndUnloadDialogsTakeTheKeysTheyKnowFromAnotherDialogsFile)
{
    Importer importer(nullptr, nullptr);
    Exporter exporter(nullptr, nullptr);
    changeEverything(importer.dialog()->settingsKeys());
    changeEverything(exporter.dialog()->settingsKeys());
    press(importer.dialog(), "Save Settings", path("x.imp"));
    press(exporter.dialog(), "Save Settings", path("x.exp"));
    Loader loader(nullptr, nullptr);
    Unloader unloader(nullptr, nullptr);
    // fileKeys belongs to the dialog that wrote the file and keys to the one that reads it. Both
    // hold pointers to controls, so all four dialogs must outlive this table.
    const struct {
        QDialog *dialog;
        QList<transfersettings::Key> keys;
        QList<transfersettings::Key> fileKeys;
        QString file;
    } cases[] = {
        {loader.dialog(), loader.dialog()->settingsKeys(), importer.dialog()->settingsKeys(), path("x.imp")},
        {unloader.dialog(), unloader.dialog()->settingsKeys(), exporter.dialog()->settingsKeys(), path("x.exp")},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.file.toStdString());
        const QStringList before = values(each.keys);
        press(each.dialog, "Load Settings", each.file);
        const QStringList after = values(each.keys);
        // The writing dialog has not changed since it saved, so its present values stand for the
        // lines in the file.
        const QStringList inFile = values(each.fileKeys);
        for (qsizetype i = 0; i < each.keys.size(); ++i) {
            const QString name = QString::fromLatin1(each.keys[i].name);
            SCOPED_TRACE(name.toStdString());
            // The ^ and the = make the match cover the whole name. Without the = MAXERRORS would
            // also find MAXERRORSTOLOG, and without the ^ FORMAT would also find DATEFORMAT. If
            // the file has no such key, as with COMPRESSEDNRB in the export file, value(0) on the
            // empty list gives an empty string.
            const QString line = inFile.filter(QRegularExpression("^" + name + "=")).value(0);
            // A key without a control is never read.
            if (line.isEmpty() || !each.keys[i].control)
                EXPECT_EQ(after[i], before[i]);
            else
                EXPECT_EQ(after[i], line);
        }
    }
}

TEST_F(SettingsFiles, ReadingRules)
{
    using Check = std::function<void(QDialog *)>;
    auto text = [](QDialog *d, const char *name) { return field(d, QString::fromLatin1(name))->text(); };
    auto checked = [](QDialog *d, const char *name) { return button(d, QString::fromLatin1(name))->isChecked(); };
    // Returns the position in the list, not its text. In the rows below, a number outside the list
    // is dropped and the 1 from the earlier line stays, while x or an empty value sets position 0.
    auto century = [](QDialog *d) { return bulktest::control<QComboBox>(d, "Century:")->currentIndex(); };
    // Encoded with its byte order mark in front, which is what tells the reader that the bytes are
    // UTF-16.
    QByteArray utf16 = QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)(
        QStringLiteral("FILENAME=\u00e9t\u00e9.csv\r\nTABLE=T\r\n"));
    const struct {
        const char *name;
        QByteArray file;
        Check check;
    } cases[] = {
        {"comments and blank lines", "# a\n\n#FILENAME=x\n  \n", [&](QDialog *d) {
             EXPECT_EQ(text(d, "Filename:"), "start");
             // A line of blanks is a key of its own, not a comment.
             EXPECT_TRUE(checked(d, "Delimited"));
         }},
        {"a comment needs its # first", " #FILENAME=x\n", [&](QDialog *d) { EXPECT_EQ(text(d, "Filename:"), "start"); }},
        {"a key without =", "FILENAME\n", [&](QDialog *d) { EXPECT_EQ(text(d, "Filename:"), ""); }},
        {"a radio key without =", "FIXEDWIDTH\n", [&](QDialog *d) {
             // The value is empty and so not 1. As with a 0, the group keeps the button it had.
             EXPECT_FALSE(checked(d, "User defined"));
             EXPECT_TRUE(checked(d, "Delimited"));
         }},
        {"values keep further =", "DELIMITER==\nFORMAT=a=b\n", [&](QDialog *d) {
             // The key ends at the first =, so the second one is the whole value.
             EXPECT_EQ(text(d, "Field delimiter:"), "=");
             EXPECT_EQ(text(d, "Format:"), "a=b");
         }},
        {"keys are exact", "filename=x\nFILENAME =y\n FILENAME=z\n", [&](QDialog *d) {
             EXPECT_EQ(text(d, "Filename:"), "start");
         }},
        {"values are not trimmed", "TABLE= T \n", [&](QDialog *d) { EXPECT_EQ(text(d, "Table:"), " T "); }},
        {"only 1 checks", "IGNOREWARN=1\nUPDATESTATS=yes\nTRUNCATEROW=1 \nNONULLS=true\n", [&](QDialog *d) {
             EXPECT_TRUE(checked(d, "Ignore Warnings"));
             // Update statistics is ticked in a fresh Importer, so yes has cleared it. A check box
             // is thus set either way by its line, unlike a radio button, which a value other than
             // 1 leaves alone.
             EXPECT_FALSE(checked(d, "Update statistics"));
             // The value is a 1 followed by a blank, and values are not trimmed before they are
             // compared.
             EXPECT_FALSE(checked(d, "Truncate row"));
             EXPECT_FALSE(checked(d, "Load no nulls"));
         }},
        {"radio 0 changes nothing", "APPEND=0\n", [&](QDialog *d) { EXPECT_TRUE(checked(d, "Append imported data")); }},
        {"radio 1 selects", "DELETE=1\n", [&](QDialog *d) {
             EXPECT_TRUE(checked(d, "Delete existing data"));
             EXPECT_FALSE(checked(d, "Append imported data"));
         }},
        {"century 2", "CENTURY=2\n", [&](QDialog *d) { EXPECT_EQ(century(d), 2); }},
        {"century out of range", "CENTURY=1\nCENTURY=3\nCENTURY=-1\n", [&](QDialog *d) { EXPECT_EQ(century(d), 1); }},
        {"century not a number", "CENTURY=2\nCENTURY=x\n", [&](QDialog *d) { EXPECT_EQ(century(d), 0); }},
        {"century empty", "CENTURY=2\nCENTURY=\n", [&](QDialog *d) { EXPECT_EQ(century(d), 0); }},
        {"the later line wins", "DELIMITER=;\nDELIMITER=|\n", [&](QDialog *d) {
             // Each line is applied when it is read, so the second overwrites what the first one
             // set.
             EXPECT_EQ(text(d, "Field delimiter:"), "|");
         }},
        {"create table after the sizes", "CREATETABLESAMPLEBYTES=1\nCREATETABLEROWS=5\nCREATETABLEBYTES=6\nCREATETABLE=1\n",
         [&](QDialog *d) {
             // Sizes and the sample choice that come before CREATETABLE=1 do not last: 5 and 6 end
             // up as 1000, and Sample rows is chosen although the file asked for bytes. This is
             // why CREATETABLE has to stand before its four dependent keys in the table, as it
             // does in freshImport; otherwise a saved file would not restore them.
             EXPECT_EQ(text(d, "Sample rows size"), "1000");
             EXPECT_EQ(text(d, "Sample bytes size"), "1000");
             EXPECT_TRUE(checked(d, "Sample rows"));
             EXPECT_TRUE(checked(d, "Create table"));
         }},
        {"create table before the sizes", "CREATETABLE=1\nCREATETABLESAMPLEBYTES=1\nCREATETABLEROWS=5\n",
         [&](QDialog *d) {
             // Here the switch comes first, so the later 5 and the choice of bytes hold. The byte
             // size has no line and keeps its 1000.
             EXPECT_EQ(text(d, "Sample rows size"), "5");
             EXPECT_EQ(text(d, "Sample bytes size"), "1000");
             EXPECT_TRUE(checked(d, "Sample bytes"));
             // The validation after loading decides what is available.
             EXPECT_TRUE(enabled(d, "Sample bytes size"));
             EXPECT_FALSE(enabled(d, "Sample rows size"));
         }},
        {"CR LF", "FILENAME=a\r\nTABLE=b\r\nDELIMITER=;\r", [&](QDialog *d) {
             // The last line ends in a CR with no line feed after it, and that CR is dropped too.
             EXPECT_EQ(text(d, "Filename:"), "a");
             EXPECT_EQ(text(d, "Table:"), "b");
             EXPECT_EQ(text(d, "Field delimiter:"), ";");
         }},
        {"CR alone is one line", "FILENAME=a\rTABLE=b\r", [&](QDialog *d) {
             // Lines are split at line feeds, and one CR at the end of a line is removed. The
             // whole file is therefore a single FILENAME line, whose value keeps the inner CR and
             // the text after it, and TABLE is never seen as a key.
             EXPECT_EQ(text(d, "Filename:"), "a\rTABLE=b");
             EXPECT_EQ(text(d, "Table:"), "T");
         }},
        {"a CR inside a line stays", "FORMAT=a\rb\n", [&](QDialog *d) { EXPECT_EQ(text(d, "Format:"), "a\rb"); }},
        {"UTF-8 mark", "\xef\xbb\xbf" "FILENAME=\xc3\xa9.csv\n", [&](QDialog *d) {
             // If the mark were left on, it would become part of the first key, which would then
             // no longer match FILENAME, and the field would still show "start".
             EXPECT_EQ(text(d, "Filename:"), QString::fromUtf8("\xc3\xa9.csv"));
         }},
        {"UTF-16 mark", utf16, [&](QDialog *d) {
             EXPECT_EQ(text(d, "Filename:"), QStringLiteral("\u00e9t\u00e9.csv"));
             EXPECT_EQ(text(d, "Table:"), "T");
         }},
        {"the validation runs", "NRB=1\n", [&](QDialog *d) {
             EXPECT_TRUE(enabled(d, "Max NRB Record size:"));
             EXPECT_FALSE(enabled(d, "Field delimiter:"));
         }},
        {"a file of nothing still validates", "", [&](QDialog *d) { EXPECT_TRUE(enabled(d, "Import")); }},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        Importer importer(nullptr, nullptr);
        QDialog *d = importer.dialog();
        field(d, "Filename:")->setText("start");
        // Set from code: the dialog does not validate until it is loaded.
        QSignalBlocker quiet(field(d, "Table:"));
        // The blocker lives until the end of this pass, so it also covers the load. The Table
        // field sends no change signal in that time, and the enabled states that the checks see do
        // not come from an edit of this field.
        field(d, "Table:")->setText("T");
        ASSERT_TRUE(qvctest::writeBytes(path("case.imp"), each.file));
        press(d, "Load Settings", path("case.imp"));
        each.check(d);
    }
}

TEST_F(SettingsFiles, EachDialogTakesTheSharedKeysOfTheOthersFile)
{
    Importer importer(nullptr, nullptr);
    Exporter exporter(nullptr, nullptr);
    changeEverything(exporter.dialog()->settingsKeys());
    changeEverything(importer.dialog()->settingsKeys());
    press(exporter.dialog(), "Save Settings", path("x.exp"));
    press(importer.dialog(), "Save Settings", path("x.imp"));

    // The readers are new dialogs, since the two above already hold changed values and would hide
    // a key that was not read.
    Importer freshImporter(nullptr, nullptr);
    Exporter freshExporter(nullptr, nullptr);
    const QList<transfersettings::Key> importKeys = freshImporter.dialog()->settingsKeys();
    const QList<transfersettings::Key> exportKeys = freshExporter.dialog()->settingsKeys();
    const QStringList importBefore = values(importKeys);
    const QStringList exportBefore = values(exportKeys);
    press(freshImporter.dialog(), "Load Settings", path("x.exp"));
    press(freshExporter.dialog(), "Load Settings", path("x.imp"));
    const QStringList importAfter = values(importKeys);
    const QStringList exportAfter = values(exportKeys);
    // Taken from the dialogs that wrote the files and have not been touched since, so these lists
    // equal the key lines of x.exp and x.imp.
    const QStringList exportFile = values(exporter.dialog()->settingsKeys());
    const QStringList importFile = values(importer.dialog()->settingsKeys());

    QStringList shared;
    for (const transfersettings::Key &key : exportKeys) {
        // controlOf looks the name up in the import table, and a null result leaves the key out of
        // the shared list.
        if (transfersettings::controlOf(importKeys, QString::fromLatin1(key.name)))
            shared << QString::fromLatin1(key.name);
    }
    // Of the 28 export keys, LEFTJUSTIFY, INCLUDECOLNAMES, TRIMCHARS, OMITSTRINGQUOTES and
    // QUERYQUEUEING are not import keys, which leaves 23.
    EXPECT_EQ(shared.size(), 23);
    for (qsizetype i = 0; i < importKeys.size(); ++i) {
        const QString name = QString::fromLatin1(importKeys[i].name);
        SCOPED_TRACE(name.toStdString());
        if (!shared.contains(name)) {
            // A key that the other file does not have must keep its starting value, so loading
            // does not reset the dialog first.
            EXPECT_EQ(importAfter[i], importBefore[i]);
            continue;
        }
        // The shared key's line of the export file.
        const QString line = exportFile.filter(QRegularExpression("^" + name + "=")).value(0);
        EXPECT_EQ(importAfter[i], line);
    }
    for (qsizetype i = 0; i < exportKeys.size(); ++i) {
        const QString name = QString::fromLatin1(exportKeys[i].name);
        SCOPED_TRACE(name.toStdString());
        if (!shared.contains(name)) {
            EXPECT_EQ(exportAfter[i], exportBefore[i]);
            continue;
        }
        const QString line = importFile.filter(QRegularExpression("^" + name + "=")).value(0);
        EXPECT_EQ(exportAfter[i], line);
    }
}

TEST_F(SettingsFiles, TheExportDialogKeepsItsEnabledStatesUntilTheNextEditWhileTheImportDialogUpdatesAtOnce)
{
    ASSERT_TRUE(qvctest::writeBytes(path("nrb.exp"), "FILENAME=f\nTABLE=T\nNRB=1\n"));
    ASSERT_TRUE(qvctest::writeBytes(path("nrb.imp"), "FILENAME=f\nTABLE=T\nNRB=1\n"));
    Exporter exporter(nullptr, nullptr);
    QDialog *e = exporter.dialog();
    // The same values as in the file, so loading them changes no text and QLineEdit sends no
    // textChanged that could refresh the dialog on the side.
    field(e, "Filename:")->setText("f");
    field(e, "Table or Query:")->setText("T");
    press(e, "Load Settings", path("nrb.exp"));
    EXPECT_TRUE(button(e, "NRB")->isChecked());
    EXPECT_TRUE(enabled(e, "Field delimiter:"));
    EXPECT_TRUE(enabled(e, "Date format:"));
    // NRB is already checked, so this click changes no value. It still counts as an edit and makes
    // the dialog work out its enabled states again.
    button(e, "NRB")->click();
    EXPECT_FALSE(enabled(e, "Field delimiter:"));

    Importer importer(nullptr, nullptr);
    QDialog *i = importer.dialog();
    field(i, "Filename:")->setText("f");
    field(i, "Table:")->setText("T");
    press(i, "Load Settings", path("nrb.imp"));
    EXPECT_FALSE(enabled(i, "Field delimiter:"));
    EXPECT_TRUE(enabled(i, "Max NRB Record size:"));
}

TEST_F(SettingsFiles, TheFolderOfTheChosenFileIsWhereTheNextLoadOrSaveStarts)
{
    QDir().mkpath(path("last"));
    QDir().mkpath(path("sets"));
    // With no settings folder stored yet, the file dialogs start in this more general last folder.
    settings->setString("recentfiles/lastdirectory", path("last"));
    Importer importer(nullptr, nullptr);
    Exporter exporter(nullptr, nullptr);
    // Presses the button, checks title and filters of the file dialog that appears, notes its
    // folder and cancels it. The checks sit in an inner lambda returning void because ASSERT_NE
    // needs a void function, while the outer one returns the folder. The click ends after the
    // inner lambda has run, so seen is filled by then.
    auto opensIn = [](QDialog *dialog, const char *button, const char *caption, const char *filter) {
        qvctest::ModalAnswerer answerer;
        QString seen;
        answerer.act([&](QWidget *window) {
            auto *chooser = qobject_cast<QFileDialog *>(window);
            ASSERT_NE(chooser, nullptr);
            EXPECT_EQ(chooser->windowTitle(), caption);
            EXPECT_EQ(chooser->nameFilters().join(";;"), filter);
            seen = chooser->directory().absolutePath();
            chooser->reject();
        });
        bulktest::button(dialog, QString::fromLatin1(button))->click();
        return seen;
    };
    // Cancelled dialogs leave the key as it was.
    EXPECT_EQ(opensIn(importer.dialog(), "Load Settings", "Open Import Settings",
                      "Import Settings (*.imp);;All files (*.*)"),
              path("last"));
    EXPECT_EQ(opensIn(exporter.dialog(), "Save Settings", "Save Export Settings",
                      "Export Settings (*.exp);;All files (*.*)"),
              path("last"));
    EXPECT_EQ(settings->getString("options/qvimpexp/settingsdirectory", QString()), "");
    // A file that cannot be read still moves the folder.
    ASSERT_TRUE(qvctest::writeBytes(path("sets/unreadable.exp"), "FILENAME=x\n"));
    // Write permission alone: the file exists and can be chosen, but opening it for reading is
    // refused.
    QFile::setPermissions(path("sets/unreadable.exp"), QFile::WriteOwner);
    {
        // Root may read a file whatever its permission bits say, so the refusal depends on this
        // object. The braces end its effect before the rest of the test.
        qvctest::WithoutRootOverride asUser;
        qvctest::ModalAnswerer answerer;
        // Two windows appear in turn, so two answers are queued: the path for the file dialog,
        // then OK for the error message.
        answerer.fileName(path("sets/unreadable.exp")).press(QMessageBox::Ok);
        bulktest::button(exporter.dialog(), "Load Settings")->click();
        EXPECT_EQ(answerer.pending(), 0);
    }
    EXPECT_EQ(field(exporter.dialog(), "Filename:")->text(), "");
    EXPECT_EQ(settings->getString("options/qvimpexp/settingsdirectory", QString()), path("sets"));
    // The folder was moved by a load in the export dialog and is used here by a save in the import
    // dialog: the four buttons of these two dialogs share one key.
    EXPECT_EQ(opensIn(importer.dialog(), "Save Settings", "Save Import Settings",
                      "Import Settings (*.imp);;All files (*.*)"),
              path("sets"));
}

TEST_F(SettingsFiles, ALoadThatCannotOpenItsFileNamesItAndTheReason)
{
    ASSERT_TRUE(qvctest::writeBytes(path("unreadable.set"), "FILENAME=x\n"));
    QFile::setPermissions(path("unreadable.set"), QFile::WriteOwner);
    qvctest::WithoutRootOverride asUser;
    Importer importer(nullptr, nullptr);
    Exporter exporter(nullptr, nullptr);
    Loader loader(nullptr, nullptr);
    Unloader unloader(nullptr, nullptr);
    // The list needs a single element type, so each dialog is cast to the common base.
    for (QDialog *dialog : {static_cast<QDialog *>(importer.dialog()), static_cast<QDialog *>(exporter.dialog()),
                            static_cast<QDialog *>(loader.dialog()), static_cast<QDialog *>(unloader.dialog())}) {
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        qvctest::ModalAnswerer answerer;
        answerer.fileName(path("unreadable.set")).press(QMessageBox::Ok);
        button(dialog, "Load Settings")->click();
        // The first window seen is the file dialog, the second the message. This is an ASSERT
        // because the lines below index entry 1.
        ASSERT_EQ(answerer.seen().size(), 2);
        EXPECT_EQ(answerer.seen()[1].title, "Open Error");
        // The second line is the system's own reason, where a failed save shows a fixed sentence
        // instead.
        EXPECT_EQ(answerer.seen()[1].text, "Failed to open file '" + path("unreadable.set") + "'\nPermission denied");
        EXPECT_EQ(answerer.seen()[1].icon, QMessageBox::Critical);
        EXPECT_EQ(answerer.seen()[1].buttons, QStringList({"OK"}));
    }
    QFile::setPermissions(path("unreadable.set"), QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(SettingsFiles, ASaveThatFailsSaysSoAndStillMovesTheFolder)
{
    QDir().mkpath(path("locked"));
    // A folder without write permission can be entered and listed, but no new file can be created
    // in it.
    QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::ExeOwner);
    qvctest::WithoutRootOverride asUser;
    Importer importer(nullptr, nullptr);
    qvctest::ModalAnswerer answerer;
    answerer.fileName(path("locked/s.imp")).press(QMessageBox::Ok);
    button(importer.dialog(), "Save Settings")->click();
    ASSERT_EQ(answerer.seen().size(), 2);
    EXPECT_EQ(answerer.seen()[1].title, "Save Error");
    EXPECT_EQ(answerer.seen()[1].text,
              "Failed to save file '" + path("locked/s.imp") + "'\nThe file could not be opened.");
    EXPECT_EQ(answerer.seen()[1].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.seen()[1].buttons, QStringList({"OK"}));
    // The failed save leaves no empty or partial file behind.
    EXPECT_FALSE(QFile::exists(path("locked/s.imp")));
    // The folder is taken from the chosen path, not from a successful save, so the next file
    // dialog starts where the user last pointed.
    EXPECT_EQ(settings->getString("options/qvimpexp/settingsdirectory", QString()), path("locked"));
    QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
