// TableSaver: the modal "Save Table" dialog that writes the rows of a result
// grid to a text file, fixed width, delimited or as an HTML table, with a
// preview of the header and the first three rows. It reads the grid only
// through its model (the rows as the grid shows them) and the model that
// describes the result's columns (label, type name, display size in columns
// 0 to 2).
//
// The file goes out in UTF-8 unless "Use encoding" names another character
// set, which glibc's iconv converts to ("?" for what the set cannot hold).
// It is written to a temporary file beside the target and replaces it only
// when every byte was written, so a failed save keeps what was there.
#pragma once

#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>

class QAbstractItemModel;
class QCheckBox;
class QComboBox;
class QIODevice;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTextEdit;

struct TableSaverColumn {
    int width = 12;   // characters in the fixed-width format
    QString typeName; // the column's SQL type name
};

class TableSaver : public QDialog
{
    Q_OBJECT

public:
    TableSaver(QAbstractItemModel *model, QAbstractItemModel *metadataModel, QWidget *parent = nullptr,
               Qt::WindowFlags flags = Qt::WindowFlags());
    ~TableSaver() override;

    // The text written for a cell the grid shows as "(null)".
    void setNullText(const QString &text);

    // The names `iconv -l` prints, without their trailing "//", sorted and
    // each once; empty when the program cannot be run.
    static QStringList iconvCharsetNames();

public slots:
    // Writes the file; false after a file error, which it has reported.
    bool save();
    void okClicked();
    void cancelClicked();
    void fileClicked();
    void setDefaults();
    void setEnabled();
    void optionsChanged();
    void columnChanged(int index);
    void columnWidthChanged(const QString &text);

private:
    void readSeparators();
    QString headerLine();
    QString rowLine(int row);
    QString cellText(int row, int column);
    // The set "Use encoding" chose; empty for UTF-8.
    QString chosenCharset() const;
    QString htmlText(int maxRows);
    // Ends a record in the file.
    void writeRecordSeparator(QString &out) const;
    void updatePreview();
    // The fixed-width or delimited form of one field of a record.
    QString field(const QString &text, int column) const;
    bool writeRecords(QIODevice *device);

    QString nullText;
    QAbstractItemModel *model;
    QAbstractItemModel *metadataModel;
    QLineEdit *fileEdit = nullptr;
    QCheckBox *useEncodingCheck = nullptr;
    QComboBox *encodingCombo = nullptr;
    QRadioButton *fixedWidthRadio = nullptr;
    QRadioButton *delimitedRadio = nullptr;
    QRadioButton *htmlRadio = nullptr;
    QCheckBox *includeHeadersCheck = nullptr;
    QLineEdit *recordSeparatorEdit = nullptr;
    QLineEdit *fieldSeparatorEdit = nullptr;
    QLineEdit *quoteCharEdit = nullptr;
    QTextEdit *previewEdit = nullptr;
    QComboBox *columnCombo = nullptr;
    QLabel *columnTypeLabel = nullptr;
    QLineEdit *columnWidthEdit = nullptr;
    QMap<int, TableSaverColumn *> columns;
    QString quote;
    QString doubledQuote;
    QString fieldSeparator;
};
