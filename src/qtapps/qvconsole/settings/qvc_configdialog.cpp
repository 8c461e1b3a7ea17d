/*
 * Shows the settings on a tree of pages and writes them back on Ok. The constructor builds the
 * pages, fills them with xmlToDialog() and lets a change of the configuration fill them again.
 * Until Ok, edits live in the widgets, in the edited flags of the font lists and in the held
 * function key texts; dialogToXml() then moves them to the settings document and save() has the
 * configuration save it. Cancel and closing the window refill the widgets instead, which drops the
 * edits. Several tables below are tied to widgets by position, so their order matters.
 */
#include "qtapps/qvconsole/settings/qvc_configdialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDomDocument>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include "qtapps/qvconsole/settings/qvc_colorbutton.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/settings/qvc_xmlpath.h"

namespace {

// Both the text of the first family entry and the mark by which the code below recognises the
// default font. It is compared but not stored: the settings hold an empty family instead.
const QString defaultFontEntry = QStringLiteral("Use Default Font and Size");
// The size that goes with the default font: it is what Ok stores with it.
const QString defaultFontSize = QStringLiteral("8");

// Page names in the order the stack holds the pages.
const char *const pageNames[] = {
    "General", "Metadata", "SQL", "Dragging", "Syntax Highlighting", "Function Keys", "Scripting",
    "Pretty Printing", "Script Error Handling", "Miscellaneous", "Dialog Options",
};

// Ties a row of the syntax page to its keys: element is both a part of the settings key and the
// object name of the button, and the last three fields are the style handed over as the default
// when the keys are read.
struct SyntaxClass {
    const char *label;
    const char *element;
    Qt::GlobalColor color;
    bool bold;
    bool italic;
};

// The order here is the order of the rows and of syntaxButtons. The colours equal the named
// defaults of the settings: Qt::darkBlue is navy, Qt::darkMagenta purple, Qt::darkGreen green and
// Qt::darkRed maroon, so a change on one side needs the same on the other.
const SyntaxClass syntaxClasses[] = {
    {"General", "general", Qt::black, false, false},
    {"Double Quoted Strings", "dquoted", Qt::blue, true, false},
    {"Single Quoted String", "quoted", Qt::darkBlue, true, false},
    {"Numbers", "numbers", Qt::darkMagenta, true, false},
    {"Keywords", "keywords", Qt::black, true, false},
    {"Comments", "comments", Qt::darkGreen, false, false},
    {"Tables, Views, Scripts and Connectors", "tables", Qt::blue, true, false},
    {"Plugin Functions", "pluginfunctions", Qt::darkRed, false, false},
};

// attribute is the part of the key after the @, text is the label of the check box.
struct MetadataUpdate {
    const char *attribute;
    const char *text;
};

// metadataUpdates[i] belongs to entry i for the labels, for reading and for writing. The loops run
// up to metadataUpdateCount, which has to match the number of entries here.
const MetadataUpdate metadataUpdateItems[] = {
    {"columns", "Update table/view columns"},
    {"content", "Update table/view content"},
    {"rowcount", "Update table/view row count"},
    {"createtext", "Update table/view create text"},
    {"keys", "Update table keys"},
    {"privileges", "Update table/view privileges"},
    {"dependencies", "Update table/view dependencies"},
    {"ramdisk", "Update table RAM/disk"},
    {"compresseddatamaps", "Update table compressed data maps"},
};

// The position is the stored value: 2 in the settings means cascade. A new text in the middle
// would change the meaning of settings already saved.
const char *const dropOptionTexts[] = {"no check", "restrict", "cascade", "invalidate dependent views"};

// Builds the key of one part of a style: the entry for single quoted strings with "bold" gives
// options/sqloptions/syntax/quoted@bold.
QString syntaxKey(const SyntaxClass &syntax, const char *attribute)
{
    return QStringLiteral("options/sqloptions/syntax/") + QLatin1String(syntax.element) + QLatin1Char('@') +
           QLatin1String(attribute);
}

// The index counts from 0 and the keys from 1, so index 0 gives CTRL-F1 and index 11 gives
// CTRL-F12.
QString functionKeyKey(int index)
{
    return QStringLiteral("options/sqloptions/functionkeys/CTRL-F%1").arg(index + 1);
}

// A new page: a vertical box whose first row is the page's header.
QVBoxLayout *startPage(QWidget *&page, const QString &header, bool boldHeader = true)
{
    // The page is made without a parent; the constructor's addWidget() on the stack gives it one,
    // and the layout makes the widgets added to it children of the page. Passing the member by
    // reference sets it for that later step.
    page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(3);
    auto *label = new QLabel(header);
    if (boldHeader) {
        QFont font = label->font();
        font.setBold(true);
        font.setPointSize(10);
        label->setFont(font);
    }
    layout->addWidget(label);
    return layout;
}

// Selects the first entry whose text equals text exactly; the empty text
// selects the first entry. No such entry leaves the selection as it is.
void selectStoredEntry(QComboBox *list, const QString &text)
{
    // For a font family the first entry is the default font, which the settings hold as an empty
    // family.
    if (text.isEmpty()) {
        list->setCurrentIndex(0);
        return;
    }
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i) == text) {
            list->setCurrentIndex(i);
            return;
        }
    }
}

// Accepts a whole decimal number, so "12" gives 12, while "12pt" and an empty text give 0. A
// caller cannot tell a typed 0 from other text; refillFontSizes() and showFontInPreview() use 0 as
// the sign for no size.
int decimalOrZero(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// Option 0 needs no test: it is the answer when none of the others is checked, whether or not the
// first button itself is.
int checkedOption(const std::array<QRadioButton *, 4> &options)
{
    for (int i = 1; i < 4; ++i) {
        if (options[i]->isChecked())
            return i;
    }
    return 0;
}

// A stored value outside 1 to 3 shows as the first option, so -1 and 7 both select "no check". The
// options are open only when asking is off. Their state is set here as well as by the toggled
// signal, which is not sent when the box already had the value.
void showOption(const std::array<QRadioButton *, 4> &options, int value, bool ask)
{
    options[value >= 1 && value <= 3 ? value : 0]->setChecked(true);
    for (QRadioButton *option : options)
        option->setEnabled(!ask);
}

} // namespace

ConfigDialog::ConfigDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    auto *outer = new QVBoxLayout;
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    auto *ok = new QPushButton(QStringLiteral("Ok"));
    ok->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    connect(ok, &QPushButton::clicked, this, &ConfigDialog::save);
    bottom->addWidget(ok);
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"));
    connect(cancelButton, &QPushButton::clicked, this, &ConfigDialog::cancel);
    bottom->addWidget(cancelButton);

    pageTree = new QTreeWidget(this);
    pageTree->setMinimumSize(170, 200);
    pageTree->setMaximumWidth(170);
    pageTree->setSelectionBehavior(QAbstractItemView::SelectItems);
    pageTree->setHeaderHidden(true);
    pageTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    pageTree->header()->setStretchLastSection(false);
    pageTree->setSelectionMode(QAbstractItemView::SingleSelection);
    // The tree stays 170 pixels wide; with a desktop font wider than that
    // width was made for, the indentation gives way so that the deepest
    // name, three steps in, still shows whole.
    const int nameRoom = 170 - 2 * pageTree->frameWidth() - 8 -
                         pageTree->fontMetrics().horizontalAdvance(QStringLiteral("Script Error Handling"));
    // With a frame of 1 and a name 112 pixels wide, the room is 170 - 2 - 8 - 112 = 48, so each of
    // the three steps gets 16. A name of 150 leaves 10, and 10 / 3 = 3 is raised to 8. The tree's
    // own indentation is the upper limit, so with a narrow font it stays as it was.
    pageTree->setIndentation(std::clamp(nameRoom / 3, 8, pageTree->indentation()));
    // treeSelectionChanged() finds the page by the item's text, so each name here has to be
    // spelled as in pageNames. The order may differ: the tree lists Script Error Handling before
    // Pretty Printing, the stack after it.
    auto *general = new QTreeWidgetItem(pageTree, {QStringLiteral("General")});
    new QTreeWidgetItem(general, {QStringLiteral("Metadata")});
    auto *sql = new QTreeWidgetItem(pageTree, {QStringLiteral("SQL")});
    new QTreeWidgetItem(sql, {QStringLiteral("Dragging")});
    new QTreeWidgetItem(sql, {QStringLiteral("Syntax Highlighting")});
    new QTreeWidgetItem(sql, {QStringLiteral("Function Keys")});
    auto *scripting = new QTreeWidgetItem(sql, {QStringLiteral("Scripting")});
    new QTreeWidgetItem(scripting, {QStringLiteral("Script Error Handling")});
    new QTreeWidgetItem(sql, {QStringLiteral("Pretty Printing")});
    new QTreeWidgetItem(pageTree, {QStringLiteral("Miscellaneous")});
    new QTreeWidgetItem(pageTree, {QStringLiteral("Dialog Options")});
    connect(pageTree, &QTreeWidget::itemSelectionChanged, this, &ConfigDialog::treeSelectionChanged);

    pageStack = new QStackedWidget;
    pageStack->setMinimumSize(350, 200);
    auto *top = new QHBoxLayout;
    top->addWidget(pageTree);
    top->addWidget(pageStack);
    outer->addLayout(top);
    outer->addLayout(bottom);
    setLayout(outer);

    setWindowTitle(QStringLiteral("Configure Brenvik Console"));
    setWindowIcon(QIcon(QStringLiteral(":/images/configure16.png")));
    setModal(true);

    buildGeneralPage();
    buildMetadataPage();
    buildSqlPage();
    buildDraggingPage();
    buildSyntaxPage();
    buildFunctionKeysPage();
    buildScriptingPage();
    buildPrettyPrintingPage();
    buildScriptErrorPage();
    buildMiscellaneousPage();
    buildDialogOptionsPage();
    // This order has to be that of pageNames, since the index found there is used for the stack:
    // Pretty Printing is entry 7 and so the eighth page added. The stack becomes the owner of the
    // pages.
    for (QWidget *page : {generalPage, metadataPage, sqlPage, draggingPage, syntaxPage, functionKeysPage,
                          scriptingPage, prettyPrintingPage, scriptErrorPage, miscellaneousPage, dialogOptionsPage})
        pageStack->addWidget(page);
    pageStack->setCurrentWidget(generalPage);

    // All widgets have to exist by now, as the fill touches every page. From here on the
    // configuration's change signal fills them again, which also drops edits not yet saved.
    // Without a configuration object there is nothing to connect to.
    xmlToDialog();
    if (Configuration *configuration = appConfiguration())
        connect(configuration, &Configuration::configChanged, this, &ConfigDialog::xmlToDialog);
    pageTree->expandAll();
}

ConfigDialog::~ConfigDialog() = default;

void ConfigDialog::buildGeneralPage()
{
    QVBoxLayout *page = startPage(generalPage, QStringLiteral("General Options"));
    displayLoginOnStart = new QCheckBox(QStringLiteral("Show connect dialog on startup."));
    page->addWidget(displayLoginOnStart);

    auto *openGroup = new QGroupBox(QStringLiteral("Open"));
    auto *openGrid = new QGridLayout(openGroup);
    openGrid->setSpacing(3);
    openQuery = new QCheckBox(QStringLiteral("Open sql query on connect"));
    openScript = new QCheckBox(QStringLiteral("Open sql script"));
    openScriptOnStart = new QRadioButton(QStringLiteral("on startup."));
    openScriptOnConnect = new QRadioButton(QStringLiteral("on connect."));
    openGrid->addWidget(openQuery, 0, 0, Qt::AlignLeft);
    openGrid->addWidget(openScript, 2, 0, Qt::AlignLeft);
    openGrid->addWidget(openScriptOnStart, 2, 1, Qt::AlignLeft);
    openGrid->addWidget(openScriptOnConnect, 3, 1, Qt::AlignLeft);
    // An explicit group instead of the buttons' own exclusiveness, because xmlToDialog() has to
    // switch it off for a moment to show both buttons empty.
    openScriptGroup = new QButtonGroup(this);
    openScriptGroup->addButton(openScriptOnStart);
    openScriptGroup->addButton(openScriptOnConnect);
    page->addWidget(openGroup);

    auto *passwordGroup = new QGroupBox(QStringLiteral("Password Expiry"));
    auto *passwordRow = new QHBoxLayout(passwordGroup);
    passwordRow->setSpacing(3);
    passwordAgeCheck = new QCheckBox(QStringLiteral("Check for passwords expiring within"));
    passwordAgeDays = new QLineEdit;
    passwordAgeDays->setObjectName(QStringLiteral("passwordAgeDays"));
    passwordAgeDays->setFixedWidth(32);
    passwordRow->addWidget(passwordAgeCheck);
    passwordRow->addWidget(passwordAgeDays);
    passwordRow->addWidget(new QLabel(QStringLiteral("days.")));
    passwordRow->addStretch();
    page->addWidget(passwordGroup);

    auto *warningsGroup = new QGroupBox(QStringLiteral("Warnings"));
    auto *warnings = new QVBoxLayout(warningsGroup);
    warnings->setSpacing(3);
    warnServerVersion = new QCheckBox(QStringLiteral("Show warning when connecting to pre version 7 servers."));
    warnings->addWidget(warnServerVersion);
    page->addWidget(warningsGroup);

    auto *serversGroup = new QGroupBox(QStringLiteral("Servers"));
    auto *servers = new QVBoxLayout(serversGroup);
    servers->setSpacing(3);
    allowManyServers = new QCheckBox(QStringLiteral("Allow connection to multiple servers."));
    openTree = new QCheckBox(QStringLiteral("Open database metadata tree on connection"));
    servers->addWidget(allowManyServers);
    servers->addWidget(openTree);
    page->addWidget(serversGroup);
    page->addStretch();
}

void ConfigDialog::buildMetadataPage()
{
    QVBoxLayout *page = startPage(metadataPage, QStringLiteral("Metadata Options"));
    groupTablesAndViews = new QCheckBox(QStringLiteral("Group tables and views in metadata tree."));
    usePrepare = new QCheckBox(QStringLiteral("Use prepared statements (since 7.2.1)"));
    hooverSchemas = new QCheckBox(QStringLiteral("Load schemas on connection"));
    hooverColumnChildren = new QCheckBox(QStringLiteral("Load column data on connection"));
    // clicked is sent for the user's clicks and not for setChecked(), so xmlToDialog() has to set
    // the enabled state of the dependent box itself.
    connect(hooverSchemas, &QCheckBox::clicked, this, &ConfigDialog::updateHooverSchemasClicked);
    page->addWidget(groupTablesAndViews);
    page->addWidget(usePrepare);
    page->addWidget(hooverSchemas);
    page->addWidget(hooverColumnChildren);

    auto *updatesGroup = new QGroupBox(QStringLiteral("Metadata Updates"));
    auto *updates = new QVBoxLayout(updatesGroup);
    updateMetadata = new QCheckBox(QStringLiteral("Update metadata periodically"));
    connect(updateMetadata, &QCheckBox::clicked, this, &ConfigDialog::updateMetadataClicked);
    updates->addWidget(updateMetadata);
    auto *pollRow = new QHBoxLayout;
    pollRow->setSpacing(3);
    pollRow->addSpacing(12);
    pollRow->addWidget(new QLabel(QStringLiteral("Poll every ")));
    pollInterval = new QLineEdit;
    pollInterval->setObjectName(QStringLiteral("pollInterval"));
    pollInterval->setFixedWidth(48);
    pollRow->addWidget(pollInterval);
    pollRow->addWidget(new QLabel(QStringLiteral(" seconds.")));
    pollRow->addStretch();
    updates->addLayout(pollRow);
    for (int i = 0; i < metadataUpdateCount; ++i) {
        metadataUpdates[i] = new QCheckBox(QString::fromLatin1(metadataUpdateItems[i].text));
        updates->addWidget(metadataUpdates[i]);
    }
    page->addWidget(updatesGroup);
    page->addStretch();
}

void ConfigDialog::buildSqlPage()
{
    QVBoxLayout *page = startPage(sqlPage, QStringLiteral("SQL Editing and Query Options"));

    auto *tabRow = new QHBoxLayout;
    tabIndented = new QCheckBox(QStringLiteral("Use Tab to indent, Shift+Tab to outdent by"));
    tabSpaces = new QLineEdit;
    tabSpaces->setObjectName(QStringLiteral("tabSpaces"));
    tabSpaces->setFixedWidth(64);
    tabRow->addWidget(tabIndented);
    tabRow->addWidget(tabSpaces);
    tabRow->addWidget(new QLabel(QStringLiteral("spaces")));
    tabRow->addStretch();
    page->addLayout(tabRow);

    auto *selectRow = new QHBoxLayout;
    selectAfterRun = new QCheckBox(QStringLiteral("Select statement text after running."));
    selectRow->addWidget(selectAfterRun);
    selectRow->addStretch();
    page->addLayout(selectRow);

    auto *limitRow = new QHBoxLayout;
    limitRows = new QCheckBox(QStringLiteral("Default query row limit"));
    rowLimit = new QLineEdit;
    rowLimit->setObjectName(QStringLiteral("rowLimit"));
    rowLimit->setFixedWidth(64);
    limitRow->addWidget(limitRows);
    limitRow->addWidget(rowLimit);
    limitRow->addStretch();
    page->addLayout(limitRow);

    auto *resizeRow = new QHBoxLayout;
    autoResize = new QCheckBox(QStringLiteral("Automatically resize results to fit."));
    resizeRow->addWidget(autoResize);
    resizeRow->addStretch();
    page->addLayout(resizeRow);
    page->addStretch();

    const QStringList families = QFontDatabase::families();
    // Builds one font row with its preview below and hands the new widgets back through the
    // reference parameters, so the same code serves both fonts. The size list starts empty:
    // refillFontSizes() fills it when a family is chosen and leaves it empty for the default font,
    // which is entry 0 of the families.
    auto fontRow = [&](const QString &label, const char *name, QComboBox *&familyList, QComboBox *&sizeList,
                       QTextEdit *&preview, const QString &sample) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(label));
        familyList = new QComboBox;
        familyList->setObjectName(QLatin1String(name) + QStringLiteral("Family"));
        familyList->addItem(defaultFontEntry);
        familyList->addItems(families);
        row->addWidget(familyList, 1);
        sizeList = new QComboBox;
        sizeList->setObjectName(QLatin1String(name) + QStringLiteral("Size"));
        sizeList->setFixedWidth(48);
        row->addWidget(sizeList);
        page->addLayout(row);
        preview = new QTextEdit;
        preview->setObjectName(QLatin1String(name) + QStringLiteral("Preview"));
        preview->setPlainText(sample);
        preview->setFixedHeight(48);
        page->addWidget(preview);
    };
    fontRow(QStringLiteral("Font:"), "font", fontFamily, fontSize, fontPreview, QStringLiteral("select * from mytable"));
    page->addStretch();
    fontRow(QStringLiteral("Resultset Font:"), "resultsetFont", resultsetFontFamily, resultsetFontSize,
            resultsetFontPreview, QStringLiteral("1234 abcd"));
    // Connected only now, so that filling the lists ran no slot.
    connect(fontFamily, &QComboBox::currentIndexChanged, this, &ConfigDialog::fontFamilyChanged);
    connect(fontSize, &QComboBox::currentIndexChanged, this, &ConfigDialog::fontSizeChanged);
    connect(resultsetFontFamily, &QComboBox::currentIndexChanged, this, &ConfigDialog::resultsetFontFamilyChanged);
    connect(resultsetFontSize, &QComboBox::currentIndexChanged, this, &ConfigDialog::resultsetFontSizeChanged);

    // The heading takes the spare height; it sits on the row it heads.
    auto *results = new QLabel(QStringLiteral("<b>SQL Results</b>"));
    results->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    page->addWidget(results, 1);
    auto *nullRow = new QHBoxLayout;
    nullRow->addWidget(new QLabel(QStringLiteral("Save / Export null text:")));
    exportNullText = new QLineEdit;
    exportNullText->setObjectName(QStringLiteral("exportNullText"));
    exportNullText->setFixedWidth(48);
    nullRow->addWidget(exportNullText);
    nullRow->addStretch();
    page->addLayout(nullRow);
    page->addStretch();
}

void ConfigDialog::buildDraggingPage()
{
    QVBoxLayout *page = startPage(draggingPage, QStringLiteral("Dragging to Editor"));
    includeSchema = new QCheckBox(QStringLiteral("Include schema prefix when dragging tables."));
    alwaysQualify = new QCheckBox(QStringLiteral("Always double quote table name when dragging."));
    page->addWidget(includeSchema);
    page->addWidget(alwaysQualify);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("When inserting ")));
    // The settings hold the index of the entry, so the order of the three is part of the stored
    // format: 1 stands for a line break after the comma.
    insertStyle = new QComboBox;
    insertStyle->setObjectName(QStringLiteral("insertStyle"));
    // "\n" here is shown as the two characters it is written with.
    insertStyle->addItem(QStringLiteral("<value>[, <value>]"));
    insertStyle->addItem(QStringLiteral("<value>[,\\n<value>]"));
    insertStyle->addItem(QStringLiteral("<value>[\\n, <value>]"));
    row->addWidget(insertStyle);
    row->addStretch();
    page->addLayout(row);
    page->addStretch();
}

void ConfigDialog::buildSyntaxPage()
{
    QVBoxLayout *page = startPage(syntaxPage, QStringLiteral("SQL Syntax Options"));
    auto *grid = new QGridLayout;
    // Button i belongs to syntaxClasses[i]. The dialog is passed as the parent for the style
    // dialogs the button opens; the button itself becomes a child of the page through the grid.
    for (int i = 0; i < syntaxClassCount; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(syntaxClasses[i].label)), i, 0);
        syntaxButtons[i] = new ColorButton(this);
        syntaxButtons[i]->setObjectName(QString::fromLatin1(syntaxClasses[i].element));
        grid->addWidget(syntaxButtons[i], i, 1);
    }
    page->addLayout(grid);
    page->addStretch();
}

void ConfigDialog::buildFunctionKeysPage()
{
    QVBoxLayout *page = startPage(functionKeysPage, QStringLiteral("Function Keys"));
    funcKeyList = new QComboBox;
    funcKeyList->setObjectName(QStringLiteral("funcKeyList"));
    for (int i = 0; i < functionKeyCount; ++i)
        funcKeyList->addItem(QStringLiteral("CTRL-F%1").arg(i + 1));
    page->addWidget(funcKeyList);
    funcKeyText = new QTextEdit;
    funcKeyText->setObjectName(QStringLiteral("funcKeyText"));
    funcKeyText->setWordWrapMode(QTextOption::NoWrap);
    page->addWidget(funcKeyText, 1);

    // The first entry is current as soon as the list is filled, so no signal would show it; hence
    // the direct call. shownFuncKeyIndex has to be -1 before it, or the empty editor's text would
    // be held as that key's text.
    funcKeyList->setCurrentIndex(0);
    shownFuncKeyIndex = -1;
    funcKeyChanged(0);
    connect(funcKeyList, &QComboBox::currentIndexChanged, this, &ConfigDialog::funcKeyChanged);
}

void ConfigDialog::buildScriptingPage()
{
    QVBoxLayout *page = startPage(scriptingPage, QStringLiteral("Scripts."));
    page->addWidget(new QLabel(QStringLiteral("Specify options for running scripts.")));

    auto *tamGroup = new QGroupBox(QStringLiteral("Brenvik Scripting"));
    auto *tam = new QVBoxLayout(tamGroup);
    enableTamScript = new QCheckBox(QStringLiteral("Enable"));
    // Connected by name, so the compiler does not check it: enableTamScriptClicked() has to stay
    // declared as a slot without parameters, or the box stops working with only a message at run
    // time.
    connect(enableTamScript, SIGNAL(clicked()), this, SLOT(enableTamScriptClicked()));
    tamScriptDefault = new QCheckBox(QStringLiteral("Use Brenvik Scripting by default"));
    tam->addWidget(enableTamScript);
    tam->addWidget(tamScriptDefault);
    page->addWidget(tamGroup);

    autoShowScriptVars = new QCheckBox(QStringLiteral("Automatically show variables when debugging a script."));
    autoHideScriptVars = new QCheckBox(QStringLiteral("Hide variables when no longer debugging a script."));
    page->addWidget(autoShowScriptVars);
    page->addWidget(autoHideScriptVars);

    auto *extensionRow = new QHBoxLayout;
    extensionRow->addWidget(new QLabel(QStringLiteral("Default file extension for saving scripts:")));
    // These two entries are only the start; enableTamScriptClicked() clears the list and builds it
    // again on each fill of the dialog and each click on the box.
    extensionList = new QComboBox;
    extensionList->setObjectName(QStringLiteral("extensionList"));
    extensionList->setMinimumWidth(50);
    extensionList->addItem(QStringLiteral("sql"));
    extensionList->addItem(QStringLiteral("scr"));
    extensionRow->addWidget(extensionList);
    extensionRow->addStretch();
    page->addLayout(extensionRow);
    page->addSpacing(6);

    auto *blankRow = new QHBoxLayout;
    blankRow->addWidget(new QLabel(QStringLiteral(
        "Number of blank lines to terminate a statement:\n(Set to 0 to prevent blank lines acting as a terminator).")));
    blankLines = new QLineEdit;
    blankLines->setObjectName(QStringLiteral("blankLines"));
    blankLines->setFixedWidth(50);
    blankRow->addWidget(blankLines);
    page->addLayout(blankRow);
    page->addStretch();
}

void ConfigDialog::buildPrettyPrintingPage()
{
    // The false asks startPage() for a header in the normal font.
    QVBoxLayout *page = startPage(prettyPrintingPage, QStringLiteral("Specify options for reformatting SQL"), false);
    keywordsUpperCase = new QCheckBox(QStringLiteral("SQL Keywords as upper case"));
    textUpperCase = new QCheckBox(QStringLiteral("Other text as upper case"));
    page->addWidget(keywordsUpperCase);
    page->addWidget(textUpperCase);
    page->addStretch();
}

void ConfigDialog::buildScriptErrorPage()
{
    QVBoxLayout *page = startPage(scriptErrorPage, QStringLiteral("Script Error Handling."));
    page->addWidget(new QLabel(
        QStringLiteral("Specify errors to ignore when running scripts.\n(Overrides 'On server error' setting).")));

    auto *grid = new QGridLayout;
    grid->setColumnMinimumWidth(1, 3);
    grid->setColumnStretch(2, 1);
    // The field and the two buttons take rows 0 to 2 on the left, the list rows 0 to 3 on the
    // right. The empty row 3 takes the spare height, which keeps the buttons close under the
    // field.
    grid->setRowStretch(3, 1);
    ignoreErrorCode = new QLineEdit;
    ignoreErrorCode->setObjectName(QStringLiteral("ignoreErrorCode"));
    ignoreErrorCode->setMinimumWidth(64);
    connect(ignoreErrorCode, &QLineEdit::textChanged, this, &ConfigDialog::ignoreErrorTextChanged);
    grid->addWidget(ignoreErrorCode, 0, 0, 1, 2);
    addIgnoreButton = new QPushButton(QStringLiteral("Add"));
    // Both buttons start disabled because the field is empty and nothing is selected; the text and
    // selection signals enable them later.
    addIgnoreButton->setEnabled(false);
    connect(addIgnoreButton, &QPushButton::clicked, this, &ConfigDialog::addIgnoreError);
    grid->addWidget(addIgnoreButton, 1, 0, Qt::AlignRight);
    removeIgnoreButton = new QPushButton(QStringLiteral("Remove"));
    removeIgnoreButton->setEnabled(false);
    connect(removeIgnoreButton, &QPushButton::clicked, this, &ConfigDialog::removeIgnoreError);
    grid->addWidget(removeIgnoreButton, 2, 0, Qt::AlignRight);
    ignoreErrorList = new QListWidget;
    ignoreErrorList->setObjectName(QStringLiteral("ignoreErrorList"));
    ignoreErrorList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(ignoreErrorList, &QListWidget::itemSelectionChanged, this, &ConfigDialog::ignoreErrorSelectionChanged);
    grid->addWidget(ignoreErrorList, 0, 2, 4, 1);
    page->addLayout(grid, 1);

    // The position is what the settings hold: 0 is Continue, 1 Debug, 2 Stop. xmlToDialog() relies
    // on there being three entries when it replaces a number outside 0 to 2 by 0.
    auto actionRow = [&](const QString &label, const char *name, QComboBox *&list) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(label));
        list = new QComboBox;
        list->setObjectName(QLatin1String(name));
        list->addItems({QStringLiteral("Continue"), QStringLiteral("Debug"), QStringLiteral("Stop")});
        row->addWidget(list);
        row->addStretch();
        page->addLayout(row);
    };
    actionRow(QStringLiteral("Default Server Error Action:"), "serverErrorAction", serverErrorAction);
    actionRow(QStringLiteral("Default Script Error Action:"), "scriptErrorAction", scriptErrorAction);
}

void ConfigDialog::buildMiscellaneousPage()
{
    QVBoxLayout *page = startPage(miscellaneousPage, QStringLiteral("Miscellaneous."));
    saveWindowState = new QCheckBox(QStringLiteral("Save window state"));
    quickViz = new QCheckBox(QStringLiteral("Enable QuickViz visualisation function"));
    closeDockableMacro = new QCheckBox(QStringLiteral("When dockable macros are closed stop the macro"));
    page->addWidget(saveWindowState);
    page->addWidget(quickViz);
    page->addWidget(closeDockableMacro);
    page->addStretch();
}

void ConfigDialog::buildDialogOptionsPage()
{
    QVBoxLayout *page = startPage(dialogOptionsPage, QStringLiteral("Dialog Options."));
    // The four option buttons are siblings in their own group box, which
    // makes them exclusive among themselves only.
    auto dropGroup = [&](const QString &text, QCheckBox *&ask, std::array<QRadioButton *, 4> &options) {
        // ask and options are references to members, so the slots and dialogToXml() reach the
        // widgets made here.
        auto *group = new QGroupBox;
        auto *layout = new QVBoxLayout(group);
        ask = new QCheckBox(text);
        layout->addWidget(ask);
        auto *row = new QHBoxLayout;
        for (int i = 0; i < 4; ++i) {
            options[i] = new QRadioButton(QString::fromLatin1(dropOptionTexts[i]));
            row->addWidget(options[i]);
        }
        layout->addLayout(row);
        page->addWidget(group);
    };
    dropGroup(QStringLiteral("Ask for \"Drop Table\""), askDropTable, dropTableOptions);
    // Unlike the clicked connections on other pages, toggled is sent for setChecked() too, so the
    // options follow both the user and a fill.
    connect(askDropTable, &QCheckBox::toggled, this, &ConfigDialog::alterDropTableRadios);
    dropGroup(QStringLiteral("Ask for \"Drop View\""), askDropView, dropViewOptions);
    connect(askDropView, &QCheckBox::toggled, this, &ConfigDialog::alterDropViewRadios);
    askDropTableImage = new QCheckBox(QStringLiteral("Ask for \"Drop Table Image\""));
    askDropViewImage = new QCheckBox(QStringLiteral("Ask for \"Drop View Image\""));
    askUpdateStatistics = new QCheckBox(QStringLiteral("Ask for \"Update Statistics\""));
    useExplain = new QCheckBox(QStringLiteral("Use explain to only enable valid options"));
    page->addWidget(askDropTableImage);
    page->addWidget(askDropViewImage);
    page->addWidget(askUpdateStatistics);
    page->addWidget(useExplain);
    page->addStretch();
}

// Fetches the root anew on each call rather than keeping it from an earlier fill, so the document
// used is the one the configuration holds now. A QDomElement is a handle to a shared node: copies
// passed on by value still change the configuration's document. Without a configuration or a
// document the result is a null element.
QDomElement ConfigDialog::settingsRoot()
{
    Configuration *configuration = appConfiguration();
    if (!configuration || !configuration->document())
        return QDomElement();
    return xmlElement(*configuration->document(), "qvconsole", false);
}

// Brings the widgets to the stored settings and forgets edits not yet written, so it serves the
// first fill, a change of the configuration, Cancel and closing alike. Where one widget depends on
// another the order counts: a family comes before its size, and the script box before the
// extension list.
void ConfigDialog::xmlToDialog()
{
    fontFamilyEdited = false;
    fontSizeEdited = false;
    resultsetFontFamilyEdited = false;
    resultsetFontSizeEdited = false;

    const QDomElement root = settingsRoot();
    xmlElement(root, "options/generaloptions", true);

    displayLoginOnStart->setChecked(xmlGetBool(root, "options/generaloptions/displayloginonstart", false));
    // No widget shows this value; it is kept in the member so that dialogToXml() can write it
    // back. 1 and 2 pass and any other number becomes 0, so a stored 5 is written as 0 on Ok.
    const int view = xmlGetInt(root, "options/generaloptions/open@initialview", 1);
    initialView = view == 1 || view == 2 ? view : 0;
    openQuery->setChecked(xmlGetBool(root, "options/generaloptions/open@query", false));
    openScript->setChecked(xmlGetBool(root, "options/generaloptions/open@script", false));
    const bool onStart = xmlGetBool(root, "options/generaloptions/open@scriptonstart", false);
    const bool onConnect = xmlGetBool(root, "options/generaloptions/open@scriptonconnect", false);
    // Two false keys show two empty buttons, so that "Ok" cannot write a
    // true the user never chose; the pair is exclusive again afterwards.
    openScriptGroup->setExclusive(false);
    // When both keys are true, "on connect" wins: the first button gets true && !true = false, the
    // second true.
    openScriptOnStart->setChecked(onStart && !onConnect);
    openScriptOnConnect->setChecked(onConnect);
    openScriptGroup->setExclusive(true);
    passwordAgeCheck->setChecked(xmlGetBool(root, "options/passwordagecheck@docheck", true));
    passwordAgeDays->setText(xmlGetString(root, "options/passwordagecheck@days", QString()));
    warnServerVersion->setChecked(xmlGetBool(root, "options/generaloptions/warnserverversion", true));
    allowManyServers->setChecked(xmlGetBool(root, "options/generaloptions/allowmanyservers", false));
    openTree->setChecked(xmlGetBool(root, "options/generaloptions/opentree", false));

    groupTablesAndViews->setChecked(xmlGetBool(root, "options/generaloptions/objecttree@grouptablesandviews", true));
    usePrepare->setChecked(xmlGetBool(root, "options/generaloptions/useprepare", true));
    const bool schemas = xmlGetBool(root, "options/generaloptions/metadatahoover@schemas", true);
    hooverSchemas->setChecked(schemas);
    hooverColumnChildren->setChecked(xmlGetBool(root, "options/generaloptions/metadatahoover@columnchildren", true));
    // Set by hand because setChecked() above sends no clicked signal. Greying the box keeps its
    // tick, which dialogToXml() still writes.
    hooverColumnChildren->setEnabled(schemas);
    updateMetadata->setChecked(xmlGetBool(root, "options/generaloptions/metadataupdate@updates", false));
    pollInterval->setText(QString::number(xmlGetInt(root, "options/generaloptions/metadataupdate@period", 600)));
    for (int i = 0; i < metadataUpdateCount; ++i) {
        metadataUpdates[i]->setChecked(xmlGetBool(
            root, QStringLiteral("options/generaloptions/metadataupdate@") + QLatin1String(metadataUpdateItems[i].attribute),
            false));
    }
    updateMetadataClicked();

    tabIndented->setChecked(xmlGetBool(root, "options/sqloptions/tab@indented", true));
    tabSpaces->setText(xmlGetString(root, "options/sqloptions/tab@spaces", QStringLiteral("2")));
    limitRows->setChecked(xmlGetBool(root, "options/sqloptions/limitrows@limited", true));
    rowLimit->setText(xmlGetString(root, "options/sqloptions/limitrows@limit", QStringLiteral("100")));
    selectAfterRun->setChecked(xmlGetBool(root, "options/sqloptions/edit/selection@selectafterrun", false));
    autoResize->setChecked(xmlGetBool(root, "options/sqloptions/results@autoresize", true));
    // The family comes first: choosing it runs fontFamilyChanged(), which fills the size list that
    // the next line searches. For the default font that list is empty, so no stored size is found
    // in it.
    selectStoredEntry(fontFamily, xmlGetString(root, "options/sqloptions/font@family", QString()));
    selectStoredEntry(fontSize, xmlGetString(root, "options/sqloptions/font@size", QStringLiteral("8")));
    selectStoredEntry(resultsetFontFamily, xmlGetString(root, "options/sqloptions/resultsetfont@family", QString()));
    selectStoredEntry(resultsetFontSize, xmlGetString(root, "options/sqloptions/resultsetfont@size", QStringLiteral("8")));
    // Showing the stored font runs the font slots, which mark the lists as
    // edited; only the user's own choices may be written back, or a stored
    // size that the family does not offer would become the first it does.
    fontFamilyEdited = false;
    fontSizeEdited = false;
    resultsetFontFamilyEdited = false;
    resultsetFontSizeEdited = false;
    exportNullText->setText(xmlGetString(root, "options/sqloptions/exportnulltext", QStringLiteral("(null)")));

    alwaysQualify->setChecked(xmlGetBool(root, "options/sqloptions/drag@alwaysqualify", true));
    includeSchema->setChecked(xmlGetBool(root, "options/sqloptions/drag@includeschema", true));
    insertStyle->setCurrentIndex(xmlGetInt(root, "options/sqloptions/drag@insertstyle", 0));

    for (int i = 0; i < syntaxClassCount; ++i) {
        const SyntaxClass &syntax = syntaxClasses[i];
        xmlToColorButton(root, syntaxButtons[i], syntaxKey(syntax, "color"), syntax.color, syntaxKey(syntax, "bold"),
                         syntax.bold, syntaxKey(syntax, "italic"), syntax.italic);
    }

    // Edits of key texts not yet written by "Ok" are dropped, and CTRL-F1
    // is shown as the settings hold it.
    for (std::optional<QString> &held : heldFuncKeyTexts)
        held.reset();
    // With an index still set, funcKeyChanged(0) would first hold the editor's text for that key
    // and so bring back the edit just dropped.
    shownFuncKeyIndex = -1;
    {
        // The signal is blocked because the slot is called once below in any case; if entry 0 is
        // current already, no signal would come at all.
        const QSignalBlocker blocker(funcKeyList);
        funcKeyList->setCurrentIndex(0);
    }
    funcKeyChanged(0);

    enableTamScript->setChecked(xmlGetBool(root, "options/sqloptions/scripting/tamscript", false));
    tamScriptDefault->setChecked(xmlGetBool(root, "options/sqloptions/scripting/tamscript@default", false));
    // This rebuilds the extension list to match the box, so it has to come before the stored
    // extension is looked up; "tam" is offered only while scripting is enabled.
    enableTamScriptClicked();
    autoShowScriptVars->setChecked(xmlGetBool(root, "options/sqloptions/scripting/autoshowscriptvars", false));
    autoHideScriptVars->setChecked(xmlGetBool(root, "options/sqloptions/scripting/autohidescriptvars", true));
    // Falls back to the first entry when the stored extension is not in the list: a stored "tam"
    // while the box is off shows as "sql".
    extensionList->setCurrentIndex(0);
    selectStoredEntry(extensionList,
                      xmlGetString(root, "options/sqloptions/scripting@defaultfileextension", QStringLiteral("scr")));
    blankLines->setText(QString::number(xmlGetInt(root, "options/sqloptions/scripting@blanklines0", 0)));

    QStringList codes;
    if (Configuration *configuration = appConfiguration())
        codes = configuration->ignoredErrorCodes();
    // Sorted as text, not as numbers, so 10 comes before 9.
    std::sort(codes.begin(), codes.end());
    ignoreErrorList->clear();
    ignoreErrorList->addItems(codes);
    int action = xmlGetInt(root, "options/sqloptions/scripting@defaultservererroraction", 0);
    serverErrorAction->setCurrentIndex(action < 0 || action > 2 ? 0 : action);
    action = xmlGetInt(root, "options/sqloptions/scripting@defaultscripterroraction", 0);
    scriptErrorAction->setCurrentIndex(action < 0 || action > 2 ? 0 : action);

    keywordsUpperCase->setChecked(xmlGetBool(root, "options/prettyprint/sqlkeyworduppercase", false));
    textUpperCase->setChecked(xmlGetBool(root, "options/prettyprint/textuppercase", false));

    saveWindowState->setChecked(xmlGetBool(root, "options/generaloptions/windowstate@restore", true));
    quickViz->setChecked(xmlGetBool(root, "options/generaloptions/quickviz", false));
    closeDockableMacro->setChecked(xmlGetBool(root, "options/generaloptions/closedockablemacro", false));

    const bool askTable = xmlGetBool(root, "options/dialog/droptable", true);
    askDropTable->setChecked(askTable);
    showOption(dropTableOptions, xmlGetInt(root, "options/dialog/droptable@opt", 0), askTable);
    askDropTableImage->setChecked(xmlGetBool(root, "options/dialog/droptableimage", true));
    const bool askView = xmlGetBool(root, "options/dialog/dropview", true);
    askDropView->setChecked(askView);
    showOption(dropViewOptions, xmlGetInt(root, "options/dialog/dropview@opt", 0), askView);
    askDropViewImage->setChecked(xmlGetBool(root, "options/dialog/dropviewimage", true));
    askUpdateStatistics->setChecked(xmlGetBool(root, "options/dialog/updatestatistics", true));
    useExplain->setChecked(xmlGetBool(root, "options/dialog/useexplain", true));
}

// The reverse of xmlToDialog(): it changes the document without saving it, which save() does next.
// Values are written whether changed or not, except that fonts are written only where the user
// chose them and function key texts only for keys that were shown.
void ConfigDialog::dialogToXml()
{
    const QDomElement root = settingsRoot();

    xmlSetBool(root, "options/generaloptions/displayloginonstart", displayLoginOnStart->isChecked());
    xmlSetInt(root, "options/generaloptions/open@initialview", initialView);
    xmlSetBool(root, "options/generaloptions/open@query", openQuery->isChecked());
    xmlSetBool(root, "options/generaloptions/open@script", openScript->isChecked());
    xmlSetBool(root, "options/generaloptions/open@scriptonstart", openScriptOnStart->isChecked());
    xmlSetBool(root, "options/generaloptions/open@scriptonconnect", openScriptOnConnect->isChecked());
    xmlSetBool(root, "options/passwordagecheck@docheck", passwordAgeCheck->isChecked());
    xmlSetString(root, "options/passwordagecheck@days", passwordAgeDays->text());
    xmlSetBool(root, "options/generaloptions/warnserverversion", warnServerVersion->isChecked());
    xmlSetBool(root, "options/generaloptions/allowmanyservers", allowManyServers->isChecked());
    xmlSetBool(root, "options/generaloptions/opentree", openTree->isChecked());
    xmlSetBool(root, "options/generaloptions/objecttree@grouptablesandviews", groupTablesAndViews->isChecked());
    xmlSetBool(root, "options/generaloptions/useprepare", usePrepare->isChecked());
    xmlSetBool(root, "options/generaloptions/metadataupdate@updates", updateMetadata->isChecked());
    xmlSetInt(root, "options/generaloptions/metadataupdate@period", decimalOrZero(pollInterval->text()));
    for (int i = 0; i < metadataUpdateCount; ++i) {
        xmlSetBool(root,
                   QStringLiteral("options/generaloptions/metadataupdate@") +
                       QLatin1String(metadataUpdateItems[i].attribute),
                   metadataUpdates[i]->isChecked());
    }
    xmlSetBool(root, "options/generaloptions/metadatahoover@columnchildren", hooverColumnChildren->isChecked());
    xmlSetBool(root, "options/generaloptions/metadatahoover@schemas", hooverSchemas->isChecked());

    xmlSetBool(root, "options/sqloptions/drag@alwaysqualify", alwaysQualify->isChecked());
    xmlSetBool(root, "options/sqloptions/drag@includeschema", includeSchema->isChecked());
    xmlSetInt(root, "options/sqloptions/drag@insertstyle", insertStyle->currentIndex());
    xmlSetBool(root, "options/sqloptions/tab@indented", tabIndented->isChecked());
    xmlSetString(root, "options/sqloptions/tab@spaces", tabSpaces->text());
    xmlSetBool(root, "options/sqloptions/limitrows@limited", limitRows->isChecked());
    xmlSetString(root, "options/sqloptions/limitrows@limit", rowLimit->text());
    xmlSetBool(root, "options/sqloptions/edit/selection@selectafterrun", selectAfterRun->isChecked());
    xmlSetBool(root, "options/sqloptions/results@autoresize", autoResize->isChecked());

    // A font's keys are left alone unless its lists were edited. Picking the default font writes
    // an empty family and the size 8; its size list is empty, so currentIndex() is -1 and the last
    // step does not overwrite that size. Picking a family with size 12 sets both flags, so the
    // family and "12" are both written.
    auto writeFont = [&](QComboBox *familyList, QComboBox *sizeList, bool familyEdited, bool sizeEdited,
                         const char *familyKey, const char *sizeKey) {
        if (familyList->currentIndex() >= 0 && familyEdited) {
            if (familyList->currentText() == defaultFontEntry) {
                xmlSetString(root, familyKey, QString());
                xmlSetString(root, sizeKey, defaultFontSize);
            } else {
                xmlSetString(root, familyKey, familyList->currentText());
            }
        }
        if (sizeList->currentIndex() >= 0 && sizeEdited)
            xmlSetString(root, sizeKey, sizeList->currentText());
    };
    writeFont(fontFamily, fontSize, fontFamilyEdited, fontSizeEdited, "options/sqloptions/font@family",
              "options/sqloptions/font@size");
    writeFont(resultsetFontFamily, resultsetFontSize, resultsetFontFamilyEdited, resultsetFontSizeEdited,
              "options/sqloptions/resultsetfont@family", "options/sqloptions/resultsetfont@size");

    for (int i = 0; i < syntaxClassCount; ++i) {
        const SyntaxClass &syntax = syntaxClasses[i];
        colorButtonToXml(root, syntaxButtons[i], syntaxKey(syntax, "color"), syntaxKey(syntax, "bold"),
                         syntaxKey(syntax, "italic"));
    }
    xmlSetString(root, "options/sqloptions/exportnulltext", exportNullText->text());

    // Leaving the shown key hands its text to the held ones; all of them
    // reach the settings now.
    funcKeyList->setCurrentIndex(-1);
    // A key not shown since the last fill holds no text, and its setting stays as it is. A text
    // the user emptied is held like any other and is written.
    for (int i = 0; i < functionKeyCount; ++i) {
        if (heldFuncKeyTexts[i])
            xmlSetString(root, functionKeyKey(i), *heldFuncKeyTexts[i]);
    }

    xmlSetBool(root, "options/sqloptions/scripting/tamscript", enableTamScript->isChecked());
    xmlSetBool(root, "options/sqloptions/scripting/tamscript@default", tamScriptDefault->isChecked());
    xmlSetBool(root, "options/sqloptions/scripting/autoshowscriptvars", autoShowScriptVars->isChecked());
    xmlSetBool(root, "options/sqloptions/scripting/autohidescriptvars", autoHideScriptVars->isChecked());
    xmlSetString(root, "options/sqloptions/scripting@defaultfileextension", extensionList->currentText());
    xmlSetInt(root, "options/sqloptions/scripting@blanklines0", decimalOrZero(blankLines->text()));
    if (Configuration *configuration = appConfiguration()) {
        // The list's element may be missing when the settings were read
        // again since the last fill; without it the codes would be lost.
        xmlElement(root, "options/sqloptions/scripting/ignoreerrors", true);
        QStringList codes;
        for (int i = 0; i < ignoreErrorList->count(); ++i)
            codes.append(ignoreErrorList->item(i)->text());
        configuration->setIgnoredErrorCodes(codes);
    }
    xmlSetInt(root, "options/sqloptions/scripting@defaultservererroraction", serverErrorAction->currentIndex());
    xmlSetInt(root, "options/sqloptions/scripting@defaultscripterroraction", scriptErrorAction->currentIndex());

    xmlSetBool(root, "options/prettyprint/sqlkeyworduppercase", keywordsUpperCase->isChecked());
    xmlSetBool(root, "options/prettyprint/textuppercase", textUpperCase->isChecked());
    xmlSetBool(root, "options/generaloptions/windowstate@restore", saveWindowState->isChecked());
    xmlSetBool(root, "options/generaloptions/quickviz", quickViz->isChecked());
    xmlSetBool(root, "options/generaloptions/closedockablemacro", closeDockableMacro->isChecked());

    xmlSetBool(root, "options/dialog/droptable", askDropTable->isChecked());
    // Written even when asking is on, so the choice is kept for when asking is turned off.
    xmlSetInt(root, "options/dialog/droptable@opt", checkedOption(dropTableOptions));
    xmlSetBool(root, "options/dialog/droptableimage", askDropTableImage->isChecked());
    xmlSetBool(root, "options/dialog/dropview", askDropView->isChecked());
    xmlSetInt(root, "options/dialog/dropview@opt", checkedOption(dropViewOptions));
    xmlSetBool(root, "options/dialog/dropviewimage", askDropViewImage->isChecked());
    xmlSetBool(root, "options/dialog/updatestatistics", askUpdateStatistics->isChecked());
    xmlSetBool(root, "options/dialog/useexplain", useExplain->isChecked());
}

// Handles the three keys of one style together. The table's colour, bold and italic go along as
// defaults, and the button restyles itself at each step.
void ConfigDialog::xmlToColorButton(QDomElement root, ColorButton *button, const QString &colorKey,
                                    const QColor &defaultColor, const QString &boldKey, bool defaultBold,
                                    const QString &italicKey, bool defaultItalic)
{
    button->setColor(xmlGetColor(root, colorKey, defaultColor));
    button->setBold(xmlGetBool(root, boldKey, defaultBold));
    button->setItalic(xmlGetBool(root, italicKey, defaultItalic));
}

// Takes the style from the button's own members, which take over a change only after the style
// dialog ended with Ok.
void ConfigDialog::colorButtonToXml(QDomElement root, ColorButton *button, const QString &colorKey,
                                    const QString &boldKey, const QString &italicKey)
{
    xmlSetColor(root, colorKey, button->color());
    xmlSetBool(root, boldKey, button->bold());
    xmlSetBool(root, italicKey, button->italic());
}

// The document has to be brought up to date before the configuration saves it, or the old values
// would be saved. The dialog is only hidden, not destroyed, so it can be shown again.
void ConfigDialog::save()
{
    dialogToXml();
    if (Configuration *configuration = appConfiguration())
        configuration->save();
    hide();
}

// Refilling before hiding makes the next showing start from the stored settings instead of the
// abandoned edits.
void ConfigDialog::cancel()
{
    xmlToDialog();
    hide();
}

// Closing the window counts as Cancel. The event is accepted here and not passed on to QDialog.
void ConfigDialog::closeEvent(QCloseEvent *event)
{
    xmlToDialog();
    event->accept();
}

// Maps the current item to a page by its text. Without an item, or with a text not in pageNames,
// the General page at index 0 is shown.
void ConfigDialog::treeSelectionChanged()
{
    const QTreeWidgetItem *item = pageTree->currentItem();
    int page = 0;
    if (item) {
        const QString text = item->text(0);
        for (int i = 0; i < int(std::size(pageNames)); ++i) {
            if (text == QLatin1String(pageNames[i])) {
                page = i;
                break;
            }
        }
    }
    pageStack->setCurrentIndex(page);
}

// Runs on a click and from xmlToDialog(), so the field is open just while the box is ticked.
void ConfigDialog::updateMetadataClicked()
{
    pollInterval->setEnabled(updateMetadata->isChecked());
}

// Only greys the box for column data; its tick stays and is written on Ok.
void ConfigDialog::updateHooverSchemasClicked()
{
    hooverColumnChildren->setEnabled(hooverSchemas->isChecked());
}

// Also runs when the field is emptied, which disables Add again, so the button cannot add an empty
// code.
void ConfigDialog::ignoreErrorTextChanged()
{
    addIgnoreButton->setEnabled(!ignoreErrorCode->text().isEmpty());
}

void ConfigDialog::ignoreErrorSelectionChanged()
{
    removeIgnoreButton->setEnabled(!ignoreErrorList->selectedItems().isEmpty());
}

// The options are open only while the box is not set to ask, the same rule as in showOption().
void ConfigDialog::alterDropTableRadios()
{
    for (QRadioButton *option : dropTableOptions)
        option->setEnabled(!askDropTable->isChecked());
}

void ConfigDialog::alterDropViewRadios()
{
    for (QRadioButton *option : dropViewOptions)
        option->setEnabled(!askDropView->isChecked());
}

// Sorting after each addition keeps the list in order by text, as xmlToDialog() fills it: adding
// 10 to 2 and 9 gives 10, 2, 9.
void ConfigDialog::addIgnoreError()
{
    ignoreErrorList->addItem(ignoreErrorCode->text());
    ignoreErrorList->sortItems(Qt::AscendingOrder);
}

void ConfigDialog::removeIgnoreError()
{
    // The selection is copied first, since taking items changes it. takeItem() gives up the item,
    // so it has to be deleted here, and the row is asked for each time because every removal
    // shifts the rows below.
    const QList<QListWidgetItem *> selected = ignoreErrorList->selectedItems();
    for (QListWidgetItem *item : selected)
        delete ignoreErrorList->takeItem(ignoreErrorList->row(item));
}

// Fills the size list for the chosen family and tries to keep the size. With 12 showing and a
// family offering 10, 12 and 14, the first item added becomes current and 12 takes over when
// reached; with only 10 and 14, 10 stays. For the default font the list is left empty.
void ConfigDialog::refillFontSizes(QComboBox *familyList, QComboBox *sizeList, bool &filling)
{
    const QString family = familyList->currentText();
    // Coming from the default font, whose list offers no size, the size it
    // stands for is kept, not the smallest the new family offers.
    int previous = decimalOrZero(sizeList->currentText());
    // An empty list reads as 0 here and is replaced by 8, so a family offering 6, 8 and 10 starts
    // at 8.
    if (previous == 0)
        previous = decimalOrZero(defaultFontSize);
    // clear() and addItem() change the current index on the way; the flag keeps the size slot from
    // acting on these passing states. It is a reference because each of the two fonts has its own
    // flag, and the callers run the size slot once afterwards.
    filling = true;
    sizeList->clear();
    if (family != defaultFontEntry) {
        const QList<int> sizes = QFontDatabase::pointSizes(family, QString());
        for (int size : sizes) {
            sizeList->addItem(QString::number(size));
            if (size == previous)
                sizeList->setCurrentIndex(sizeList->count() - 1);
        }
        if (sizeList->currentIndex() < 0 && sizeList->count() > 0)
            sizeList->setCurrentIndex(0);
    }
    filling = false;
}

// Styles the whole text of the preview through a cursor. textCursor() returns a copy, so selecting
// everything with it does not select anything on the screen.
void ConfigDialog::showFontInPreview(QComboBox *familyList, QComboBox *sizeList, QTextEdit *preview)
{
    const int size = decimalOrZero(sizeList->currentText());
    const bool defaultFont = familyList->currentText() == defaultFontEntry;
    // Size 0 is expected for the default font, whose list is empty, and leads to the empty format
    // below. For another family it means that no size is known, and the preview stays as it was.
    if (size == 0 && !defaultFont)
        return;
    QTextCursor cursor = preview->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // An empty format shows the text in the editor's own font.
    QTextCharFormat format;
    if (size != 0) {
        format.setFontFamilies({familyList->currentText()});
        format.setFontPointSize(size);
    }
    // setCharFormat() replaces the format instead of merging into it, so going back to the default
    // font really removes the earlier family and size.
    cursor.setCharFormat(format);
}

// The size list has to be refilled before the preview is drawn. The size slot ignores the signals
// sent during the refill, so it is called directly once, which also marks the size as edited: a
// new family is thus written together with its size.
void ConfigDialog::fontFamilyChanged(int)
{
    refillFontSizes(fontFamily, fontSize, fillingFontSizes);
    fontFamilyEdited = true;
    fontSizeChanged(fontSize->currentIndex());
}

// The check drops calls made while refillFontSizes() is at work. The parameter is not used, as the
// lists themselves are read.
void ConfigDialog::fontSizeChanged(int)
{
    if (fillingFontSizes)
        return;
    showFontInPreview(fontFamily, fontSize, fontPreview);
    fontSizeEdited = true;
}

// Works as fontFamilyChanged() does, but on the lists and flags of the result set font, so
// choosing one font leaves the stored keys of the other untouched.
void ConfigDialog::resultsetFontFamilyChanged(int)
{
    refillFontSizes(resultsetFontFamily, resultsetFontSize, fillingResultsetFontSizes);
    resultsetFontFamilyEdited = true;
    resultsetFontSizeChanged(resultsetFontSize->currentIndex());
}

void ConfigDialog::resultsetFontSizeChanged(int)
{
    if (fillingResultsetFontSizes)
        return;
    showFontInPreview(resultsetFontFamily, resultsetFontSize, resultsetFontPreview);
    resultsetFontSizeEdited = true;
}

// Keeps edits while the user moves between keys. Going from CTRL-F1 to CTRL-F3 stores the editor's
// text as held text 0, loads text 2 and sets the shown index to 2. Holding must come first,
// because setPlainText() replaces the editor's content. An index of -1, as dialogToXml() sets,
// holds the text and loads no other.
void ConfigDialog::funcKeyChanged(int index)
{
    if (shownFuncKeyIndex >= 0 && shownFuncKeyIndex < functionKeyCount)
        heldFuncKeyTexts[shownFuncKeyIndex] = funcKeyText->toPlainText();
    if (index >= 0 && index < functionKeyCount) {
        // A held text wins over the stored one, since it may have edits that Ok has not yet
        // written.
        const std::optional<QString> &held = heldFuncKeyTexts[index];
        funcKeyText->setPlainText(held ? *held : xmlGetString(settingsRoot(), functionKeyKey(index), QString()));
    }
    shownFuncKeyIndex = index;
}

// Rebuilds the extension list for the state of the box. After clear() the first entry added
// becomes current, "tam" with scripting enabled and "sql" without, so the former choice is gone
// and xmlToDialog() selects the stored one afterwards.
void ConfigDialog::enableTamScriptClicked()
{
    const bool enabled = enableTamScript->isChecked();
    tamScriptDefault->setEnabled(enabled);
    extensionList->clear();
    if (enabled)
        extensionList->addItem(QStringLiteral("tam"));
    extensionList->addItem(QStringLiteral("sql"));
    extensionList->addItem(QStringLiteral("scr"));
}
