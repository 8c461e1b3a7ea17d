// The console's settings dialog, "Configure Brenvik Console": eleven pages
// picked from a tree, filled straight from the in-memory settings document
// of the process's Configuration and written back into it by "Ok", which
// also saves the file. Any save of the settings, by whoever, refills it.
#pragma once

#include <QDialog>
#include <QDomElement>
#include <QString>

#include <array>
#include <optional>

class ColorButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTextEdit;
class QTreeWidget;
class QVBoxLayout;

// Edits stay in the widgets and heldFuncKeyTexts until "Ok", so the settings document, not the
// dialog, is what the rest of the program reads. Configuration::save() emits configChanged() even
// when the write fails or saves are blocked, so a refill says nothing about whether the file was
// written.
class ConfigDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ConfigDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~ConfigDialog() override;

public slots:
    void treeSelectionChanged();

private slots:
    void updateMetadataClicked();
    void updateHooverSchemasClicked();
    void ignoreErrorTextChanged();
    void ignoreErrorSelectionChanged();
    void alterDropTableRadios();
    void alterDropViewRadios();
    void addIgnoreError();
    void removeIgnoreError();
    void fontFamilyChanged(int);
    void fontSizeChanged(int);
    void resultsetFontFamilyChanged(int);
    void resultsetFontSizeChanged(int);
    // A QComboBox that loses its last item reports index -1, which must not reach
    // heldFuncKeyTexts, whose valid range is 0 to 11. The key being left has to be taken from
    // shownFuncKeyIndex, because the argument already names the new one.
    void funcKeyChanged(int index);
    // The widgets must be written into the document before Configuration::save() runs: it
    // serialises the document and then emits configChanged(), and a refill at that point shows
    // what the document holds, not what was typed.
    void save();
    // Abandoning edits needs no undo in the document, but they stay in the widgets until the next
    // fill.
    void cancel();
    // Setting a combo box from code emits the same index signal as a user's pick, so a fill can
    // run the change slots above.
    void xmlToDialog();
    void enableTamScriptClicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    static constexpr int functionKeyCount = 12;
    static constexpr int syntaxClassCount = 8;
    static constexpr int metadataUpdateCount = 9;

    // The widget pointers below start as null, so the pages have to be built before the first fill
    // or write.
    void buildGeneralPage();
    void buildMetadataPage();
    void buildSqlPage();
    void buildDraggingPage();
    void buildSyntaxPage();
    void buildFunctionKeysPage();
    void buildScriptingPage();
    void buildPrettyPrintingPage();
    void buildScriptErrorPage();
    void buildMiscellaneousPage();
    void buildDialogOptionsPage();

    void dialogToXml();
    void xmlToColorButton(QDomElement root, ColorButton *button, const QString &colorKey, const QColor &defaultColor,
                          const QString &boldKey, bool defaultBold, const QString &italicKey, bool defaultItalic);
    // QDomElement is a handle to a shared node, so attributes set through this by-value parameter
    // still land in the document.
    void colorButtonToXml(QDomElement root, ColorButton *button, const QString &colorKey, const QString &boldKey,
                          const QString &italicKey);
    // The flag is passed by reference so that one helper serves both font pairs, and a slot
    // triggered during the refill sees the change through the member.
    void refillFontSizes(QComboBox *familyList, QComboBox *sizeList, bool &filling);
    void showFontInPreview(QComboBox *familyList, QComboBox *sizeList, QTextEdit *preview);
    // Configuration::reload() deletes its document and reads another, so an element kept across a
    // reload would point into a tree that save() no longer writes.
    static QDomElement settingsRoot();

    bool fontFamilyEdited = false;
    bool fontSizeEdited = false;
    bool fillingFontSizes = false;
    bool resultsetFontFamilyEdited = false;
    bool resultsetFontSizeEdited = false;
    bool fillingResultsetFontSizes = false;

    QStackedWidget *pageStack = nullptr;
    QTreeWidget *pageTree = nullptr;
    QWidget *generalPage = nullptr;
    QWidget *metadataPage = nullptr;
    QWidget *sqlPage = nullptr;
    QWidget *draggingPage = nullptr;
    QWidget *syntaxPage = nullptr;
    QWidget *functionKeysPage = nullptr;
    QWidget *scriptingPage = nullptr;
    QWidget *prettyPrintingPage = nullptr;
    QWidget *scriptErrorPage = nullptr;
    QWidget *miscellaneousPage = nullptr;
    QWidget *dialogOptionsPage = nullptr;

    // General
    QCheckBox *displayLoginOnStart = nullptr;
    // open@initialview has no control: it is carried from fill to write,
    // 0 (stay), 1 (object view) or 2 (SQL view).
    int initialView = 0;
    QCheckBox *openQuery = nullptr;
    QCheckBox *openScript = nullptr;
    QRadioButton *openScriptOnStart = nullptr;
    QRadioButton *openScriptOnConnect = nullptr;
    QButtonGroup *openScriptGroup = nullptr;
    QCheckBox *passwordAgeCheck = nullptr;
    QLineEdit *passwordAgeDays = nullptr;
    QCheckBox *warnServerVersion = nullptr;
    QCheckBox *allowManyServers = nullptr;
    QCheckBox *openTree = nullptr;

    // Metadata
    QCheckBox *groupTablesAndViews = nullptr;
    QCheckBox *usePrepare = nullptr;
    QCheckBox *hooverSchemas = nullptr;
    QCheckBox *hooverColumnChildren = nullptr;
    QCheckBox *updateMetadata = nullptr;
    QLineEdit *pollInterval = nullptr;
    std::array<QCheckBox *, metadataUpdateCount> metadataUpdates{};

    // Dragging
    QCheckBox *includeSchema = nullptr;
    QCheckBox *alwaysQualify = nullptr;
    QComboBox *insertStyle = nullptr;

    // SQL
    QCheckBox *tabIndented = nullptr;
    QLineEdit *tabSpaces = nullptr;
    QCheckBox *selectAfterRun = nullptr;
    QCheckBox *limitRows = nullptr;
    QLineEdit *rowLimit = nullptr;
    QCheckBox *autoResize = nullptr;
    QComboBox *fontFamily = nullptr;
    QComboBox *fontSize = nullptr;
    QTextEdit *fontPreview = nullptr;
    QComboBox *resultsetFontFamily = nullptr;
    QComboBox *resultsetFontSize = nullptr;
    QTextEdit *resultsetFontPreview = nullptr;
    QLineEdit *exportNullText = nullptr;

    // Syntax Highlighting
    std::array<ColorButton *, syntaxClassCount> syntaxButtons{};

    // Function Keys. A text edited for a key is held here until "Ok"
    // writes it into the settings; a fill drops what is held.
    int shownFuncKeyIndex = -1;
    QComboBox *funcKeyList = nullptr;
    QTextEdit *funcKeyText = nullptr;
    // An empty optional means no edit is held, while an optional holding an empty string is a text
    // the user cleared. Testing the string instead of the optional would lose that deletion.
    std::array<std::optional<QString>, functionKeyCount> heldFuncKeyTexts;

    // Scripting
    QCheckBox *enableTamScript = nullptr;
    QCheckBox *tamScriptDefault = nullptr;
    QCheckBox *autoShowScriptVars = nullptr;
    QCheckBox *autoHideScriptVars = nullptr;
    QComboBox *extensionList = nullptr;
    QLineEdit *blankLines = nullptr;

    // Pretty Printing
    QCheckBox *keywordsUpperCase = nullptr;
    QCheckBox *textUpperCase = nullptr;

    // Script Error Handling
    QLineEdit *ignoreErrorCode = nullptr;
    QPushButton *addIgnoreButton = nullptr;
    QPushButton *removeIgnoreButton = nullptr;
    // Configuration::setIgnoredErrorCodes() replaces the stored list in the given order and keeps
    // duplicates; an empty code would be written but skipped by ignoredErrorCodes().
    QListWidget *ignoreErrorList = nullptr;
    QComboBox *serverErrorAction = nullptr;
    QComboBox *scriptErrorAction = nullptr;

    // Miscellaneous
    QCheckBox *saveWindowState = nullptr;
    QCheckBox *quickViz = nullptr;
    QCheckBox *closeDockableMacro = nullptr;

    // Dialog Options: "no check", "restrict", "cascade", "invalidate
    // dependent views" for each of the two drops.
    QCheckBox *askDropTable = nullptr;
    // Radio buttons under one parent exclude each other by default, so these four and
    // dropViewOptions need separate parents or button groups.
    std::array<QRadioButton *, 4> dropTableOptions{};
    QCheckBox *askDropTableImage = nullptr;
    QCheckBox *askDropView = nullptr;
    std::array<QRadioButton *, 4> dropViewOptions{};
    QCheckBox *askDropViewImage = nullptr;
    QCheckBox *askUpdateStatistics = nullptr;
    QCheckBox *useExplain = nullptr;
};
