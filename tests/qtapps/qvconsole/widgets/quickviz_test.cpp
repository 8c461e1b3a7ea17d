// Quick charts: the key of a result's shape, the registry of saved chart
// files, and the dialog: its proposed scales, the document it writes, file
// names, refused names and unwritable folders, and closing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>

#include "qtapps/qvconsole/settings/qvc_colorbutton.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "qtapps/qvconsole/widgets/qvc_quickviz.h"
#include "qtapps/qvconsole/widgets/qvc_quickvizdialog.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "widgets_shell.h"

namespace {

// A model of columns given as header and cell texts; an invalid variant
// stands for a cell the model has no value for.
std::unique_ptr<QStandardItemModel> modelOf(const QStringList &headers, const QList<QList<QVariant>> &rows)
{
    // The size is fixed up front, so a row shorter than the headers leaves its last cells unset,
    // and an empty list of rows gives a model with headers only.
    auto model = std::make_unique<QStandardItemModel>(int(rows.size()), int(headers.size()));
    model->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c) {
            if (rows.at(r).at(c).isValid())
                model->setData(model->index(r, c), rows.at(r).at(c));
        }
    }
    return model;
}

TEST(QuickVizKey, IsMadeOfTheColumnHeaders)
{
    // The headers are joined with colons after a fixed prefix, so results with the same headers
    // share their charts whatever their rows hold.
    EXPECT_EQ(QuickViz::modelKey(modelOf({"NAME", "TOTAL"}, {}).get()), "QuickViz:NAME:TOTAL");
    EXPECT_EQ(QuickViz::modelKey(modelOf({}, {}).get()), "QuickViz");
    // No model gives the same key as a model without columns.
    EXPECT_EQ(QuickViz::modelKey(nullptr), "QuickViz");
}

// The dialog's widgets, found as the user sees them.
struct DialogFace
{
    // Widgets are picked by their position in the layouts, so moving or inserting one in the
    // dialog means adjusting these indexes. The pointers are borrowed and valid only while the
    // dialog lives.
    explicit DialogFace(QuickVizDialog *dialog)
    {
        auto *scroll = dialog->findChild<QScrollArea *>();
        auto *content = qobject_cast<QVBoxLayout *>(scroll->widget()->layout());
        QLayout *top = content->itemAt(0)->layout();
        name = qobject_cast<QLineEdit *>(top->itemAt(1)->widget());
        type = qobject_cast<QComboBox *>(top->itemAt(4)->widget());
        yMaximum = qobject_cast<QLineEdit *>(top->itemAt(7)->widget());
        grid = qobject_cast<QGridLayout *>(content->itemAt(1)->layout());
        // Buttons are looked up by caption; value() gives null for a caption that is not there.
        for (QPushButton *each : dialog->findChildren<QPushButton *>())
            buttons.insert(each->text(), each);
    }
    template <typename T>
    T *at(int column, int field) const
    {
        // Grid row 0 belongs to no model column, so column 2 sits in row 3. The column has to
        // exist: itemAtPosition gives null for an empty cell.
        return qobject_cast<T *>(grid->itemAtPosition(column + 1, field)->widget());
    }
    QCheckBox *plot(int column) const { return at<QCheckBox>(column, 0); }
    QCheckBox *xValue(int column) const { return at<QCheckBox>(column, 1); }
    QLineEdit *scale(int column) const { return at<QLineEdit>(column, 2); }
    QLineEdit *units(int column) const { return at<QLineEdit>(column, 3); }
    ColorButton *colour(int column) const { return at<ColorButton>(column, 4); }

    QLineEdit *name;
    QComboBox *type;
    QLineEdit *yMaximum;
    QGridLayout *grid;
    QMap<QString, QPushButton *> buttons;
};

// Fixture with a fresh shell for each test. A dialog registers its chart with the shell's registry
// and writes files below the home directory, so both the charts and the macros are removed after
// each test.
class QuickVizTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A new registry reads the chart files it finds in this folder, so a leftover would turn
        // up in the next test's records.
        QDir(QuickViz::folder()).removeRecursively();
        QDir(QDir::homePath() + "/.qvconsole/macros").removeRecursively();
        // Deferred deletes are delivered only by an event loop or by this call, and the tests run
        // no loop of their own.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    widgettest::WidgetShell shell;
};

TEST_F(QuickVizTest, TheDialogProposesScalesFromTheValues)
{
    // A null string is a valid variant, so modelOf does store it: column N has cells whose value
    // is null, unlike cells that were never set.
    const QVariant null{QMetaType::fromType<QString>()};
    auto model = modelOf({"A", "B", "C", "D", "T", "N"},
                         {{37, 2, 30, 45, "abc", null}, {"-5", "+1", ".5", "-45", "7", null}});
    auto *dialog = new QuickVizDialog(model.get(), QString(), nullptr);
    DialogFace face(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Create QuickViz");
    // 100 is only the starting text. Once a box is changed the maximum is worked out anew, and
    // with nothing plotted it then becomes 2, as the end of this test shows.
    EXPECT_EQ(face.yMaximum->text(), "100");
    EXPECT_EQ(face.type->count(), 4);
    EXPECT_EQ(face.type->currentText(), "Column");
    // The dialog was given no SQL, which a macro needs for its data.
    EXPECT_FALSE(face.buttons.value("Create Macro")->isEnabled());

    face.plot(0)->setChecked(true);
    // The largest value of A is 37, and the next step above it is 50.
    EXPECT_EQ(face.yMaximum->text(), "50");
    EXPECT_EQ(face.scale(0)->text(), "1");
    face.plot(1)->setChecked(true);
    // B reaches only 2, so it is scaled by 10 to 20, which fits under 50; a scale of 100 would
    // give 200.
    EXPECT_EQ(face.scale(1)->text(), "10");
    // A text column never counts towards the maximum; a column of nulls has
    // a maximum of 0 and keeps its scale 1.
    face.plot(4)->setChecked(true);
    face.plot(5)->setChecked(true);
    EXPECT_EQ(face.yMaximum->text(), "50");
    EXPECT_EQ(face.scale(5)->text(), "1");
    // Stacked columns add up.
    face.plot(0)->setChecked(false);
    face.plot(1)->setChecked(false);
    face.plot(2)->setChecked(true);
    face.plot(3)->setChecked(true);
    // Side by side, only the larger of 30 and 45 counts, which gives 50.
    EXPECT_EQ(face.yMaximum->text(), "50");
    face.type->setCurrentText("Stack");
    // Setting and clearing the box has the maximum worked out under the new type and leaves column
    // C plotted as before: 30 + 45 = 75, so 100.
    face.xValue(2)->setChecked(true);
    face.xValue(2)->setChecked(false);
    EXPECT_EQ(face.yMaximum->text(), "100");
    // An X value column is not plotted; nothing plotted gives 2.
    for (int c = 0; c < 6; ++c)
        face.plot(c)->setChecked(false);
    EXPECT_EQ(face.yMaximum->text(), "2");
    dialog->cancel();
}

TEST(QuickVizScale, IsTheNextStepOfTwoFiveTen)
{
    // The result lies above the value even when that is itself a step: 2 gives 5 and 5 gives 10.
    // Zero gives 2, and the huge 1e51 comes back unchanged. Comparing the shown text also fixes
    // when numbers switch to exponent form.
    const struct {
        double t;
        const char *shown;
    } cases[] = {{0, "2"}, {1, "2"}, {2, "5"}, {5, "10"}, {150, "200"}, {37, "50"}, {75, "100"}, {1e7, "2e+07"},
                 {1e51, "1e+51"}};
    for (const auto &each : cases)
        EXPECT_EQ(QuickVizDialog::numberText(QuickVizDialog::yScaleMaximum(each.t)), QString::fromLatin1(each.shown))
            << each.t;
}

// Takes the place of the macro engine and logs what the dialog asks of it. The lists filled by one
// call grow together, so equal positions in variables and objects, or in shown and listeners,
// belong to the same call.
class FakeMacros : public QuickVizMacros
{
public:
    Macro *loadQuickVizMacro(const QString &path) override
    {
        loaded.append(path);
        // The address 7 is a mere marker: it is compared later but must never be dereferenced.
        return valid ? reinterpret_cast<Macro *>(7) : nullptr;
    }
    QList<Macro *> quickVizMacros(const QString &) override { return {}; }
    void setVariable(Macro *, const QString &name, QObject *object) override
    {
        variables.append(name);
        objects.append(object);
    }
    QAction *macroAction(Macro *, QWidget *) override { return nullptr; }
    void showMacro(Macro *macro, QWidget *listener) override
    {
        shown.append(macro);
        listeners.append(listener);
    }

    bool valid = true;
    QStringList loaded;
    QStringList variables;
    QList<QObject *> objects;
    QList<Macro *> shown;
    QList<QWidget *> listeners;
};

TEST_F(QuickVizTest, VisualiseWritesTheChartRegistersAndShowsIt)
{
    FakeMacros macros;
    // The global setter gets a pointer to a local object, so it has to be cleared again before
    // this test returns.
    setQuickVizMacros(&macros);
    QWidget mainWindow;
    auto model = modelOf({"MONTH", "SALES", "COST", "NOTE"}, {{"Jan", 37, 2, "x"}, {"Feb", 12.5, 1, "y"}});
    // Guarded, because the dialog deletes itself after a successful save and the test checks
    // exactly that.
    QPointer<QuickVizDialog> dialog = new QuickVizDialog(model.get(), QStringLiteral("select * from t"), &mainWindow);
    DialogFace face(dialog);
    // The name holds characters that XML must escape but a file name may keep.
    face.name->setText(QStringLiteral("Q&A <1>"));
    face.plot(0)->setChecked(true);
    // MONTH supplies the X values and so stays out of the scale calculation.
    face.xValue(0)->setChecked(true);
    face.plot(1)->setChecked(true);
    face.units(1)->setText(QStringLiteral("ms;s;min"));
    face.plot(2)->setChecked(true);
    // SALES reaches 37, so the maximum is 50 and COST with its 2 is scaled to 20.
    EXPECT_EQ(face.scale(2)->text(), "10");
    face.buttons.value("Visualise")->click();
    // The click only posts the deletion; until it is delivered the guarded pointer would still be
    // set.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());

    const QString path = QuickViz::folder() + "/Q&A <1>.xml";
    // The file is compared byte for byte, so any change of spacing or attribute order in the
    // writer also needs a new fixture.
    EXPECT_EQ(qvctest::readBytes(path), qvctest::readBytes(QStringLiteral(QV_FIXTURES "/console/quickviz/month_sales_chart.xml")));
    EXPECT_EQ(macros.loaded, QStringList({path}));
    EXPECT_EQ(macros.variables, QStringList({"data1"}));
    // The macro is given the very model the dialog was opened on, not a copy.
    EXPECT_EQ(macros.objects, QList<QObject *>({model.get()}));
    EXPECT_EQ(macros.shown, QList<Macro *>({reinterpret_cast<Macro *>(7)}));
    EXPECT_EQ(macros.listeners, QList<QWidget *>({&mainWindow}));
    // NOTE was not plotted, yet it is part of the key, because the key describes the whole result.
    QList<const QuickVizData *> records = shell.quickViz()->records("QuickViz:MONTH:SALES:COST:NOTE");
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0]->path, path);
    EXPECT_EQ(records[0]->name, "Q&A <1>");

    // A new registry finds the file again by its shape; files without an
    // object-action id are passed over.
    qvctest::writeBytes(QuickViz::folder() + "/broken.xml", "<qv7macro type=");
    qvctest::writeBytes(QuickViz::folder() + "/other.xml", "<qv7macro type=\"report\" id=\"QuickViz:X\"/>");
    qvctest::writeBytes(QuickViz::folder() + "/noid.xml", "<qv7macro type=\"objectaction\"/>");
    qvctest::writeBytes(QuickViz::folder() + "/root.xml", "<macro type=\"objectaction\" id=\"QuickViz:X\"/>");
    QuickViz later;
    records = later.records("QuickViz:MONTH:SALES:COST:NOTE");
    ASSERT_EQ(records.size(), 1);
    // A chart found on disk is named by its path; the name typed in the dialog is known only to
    // the registry that was told of it.
    EXPECT_EQ(records[0]->name, path);
    EXPECT_EQ(later.chartFiles(), QStringList({path}));

    // Registered again: the newest record comes first.
    later.registerQuickViz(model.get(), QStringLiteral("/x/newer.xml"), QStringLiteral("newer"));
    records = later.records("QuickViz:MONTH:SALES:COST:NOTE");
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0]->name, "newer");
    setQuickVizMacros(nullptr);
}

TEST_F(QuickVizTest, CreateMacroWritesTheSqlIntoTheMacrosFolder)
{
    auto model = modelOf({"A&B"}, {{1}});
    // The statement has quotes, an ampersand, a line break and a less-than sign, so the escaping
    // of the data element is covered along with the line break, which must be kept.
    auto *dialog = new QuickVizDialog(model.get(), QStringLiteral("select \"A&B\"\nfrom t where x < 2"), nullptr);
    DialogFace face(dialog);
    face.name->setText(QStringLiteral("m"));
    face.type->setCurrentText("Line");
    const QString document = dialog->document(false);
    // The root tag ends right after its type: this form carries no id, and a registry reading it
    // from a folder would pass over it.
    EXPECT_TRUE(document.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qv7macro type=\"objectaction\">\n\n"));
    EXPECT_TRUE(document.contains("\n  <actiontext>m</actiontext>\n"));
    EXPECT_TRUE(document.contains("\n      <chartformat type=\"line\"/>\n"));
    EXPECT_TRUE(document.contains("label=\"A&amp;B\" units=\"\"/>"));
    EXPECT_TRUE(document.contains("\n      <data>select &quot;A&amp;B&quot;\nfrom t where x &lt; 2</data>\n"));
    face.buttons.value("Create Macro")->click();
    EXPECT_TRUE(QFile::exists(QDir::homePath() + "/.qvconsole/macros/m.xml"));
    // The shell is told once that there is a new macro.
    EXPECT_EQ(shell.refreshes, 1);
    // The key uses the plain header; only the XML text is escaped.
    EXPECT_EQ(shell.quickViz()->records("QuickViz:A&B").size(), 1);
}

TEST_F(QuickVizTest, NamesAreNeverOverwrittenAndMustBePlainFileNames)
{
    auto model = modelOf({"A"}, {{1}});
    // Saves under the given name and tells whether the dialog closed, which is how acceptance
    // shows. A refused dialog stays open and is deleted here; after an accepted one the pointer is
    // null and the delete does nothing.
    auto save = [&](const QString &name) {
        QPointer<QuickVizDialog> dialog = new QuickVizDialog(model.get(), QString(), nullptr);
        DialogFace(dialog).name->setText(name);
        DialogFace(dialog).buttons.value("Visualise")->click();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const bool closed = dialog.isNull();
        delete dialog;
        return closed;
    };
    // A taken name gets a number from 0 upwards: load, load_0, load_1.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(save("load"));
    // An empty name is accepted and follows the same rule, giving ".xml" and then "_0.xml".
    EXPECT_TRUE(save(""));
    EXPECT_TRUE(save(""));
    // Hidden files must be asked for, because ".xml" starts with a dot.
    QStringList files = QDir(QuickViz::folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(files, QStringList({".xml", "_0.xml", "load.xml", "load_0.xml", "load_1.xml"}));

    for (const char *refused : {"../x", "..", ".", "a\\b", "a/b"}) {
        // The answerer has to be in place before the save, since the message box blocks until it
        // is answered. A new one per name starts with an empty list, so exactly one box is
        // expected.
        qvctest::ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        EXPECT_FALSE(save(QString::fromLatin1(refused))) << refused;
        ASSERT_EQ(answerer.seen().size(), 1) << refused;
        EXPECT_EQ(answerer.seen()[0].title, "Create QuickViz");
        EXPECT_TRUE(answerer.seen()[0].text.startsWith(QStringLiteral("The name \"%1\" cannot name a chart file")
                                                           .arg(QString::fromLatin1(refused))))
            << answerer.seen()[0].text.toStdString();
    }
    // This is where "../x" would have ended up, one level above the chart folder.
    EXPECT_FALSE(QFile::exists(QDir::homePath() + "/.qvconsole/x.xml"));
    // Still the five files and five records of the accepted names: a refusal neither writes nor
    // registers.
    EXPECT_EQ(QDir(QuickViz::folder()).entryList(QDir::Files | QDir::Hidden).size(), 5);
    EXPECT_EQ(shell.quickViz()->records("QuickViz:A").size(), 5);
}

TEST_F(QuickVizTest, AFolderThatCannotBeWrittenIsReportedAndNothingRegistered)
{
    auto model = modelOf({"A"}, {{1}});
    // The folder is made first so that there is something to lock; it may then be read and entered
    // but not written.
    QDir().mkpath(QuickViz::folder());
    QFile::setPermissions(QuickViz::folder(), QFile::ReadOwner | QFile::ExeOwner);
    {
        // Root ignores permission bits, so without this guard the write would succeed when the
        // tests run as root.
        qvctest::WithoutRootOverride asUser;
        qvctest::ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        QPointer<QuickVizDialog> dialog = new QuickVizDialog(model.get(), QString(), nullptr);
        DialogFace(dialog).name->setText("c");
        DialogFace(dialog).buttons.value("Visualise")->click();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(answerer.seen()[0].text,
                  "Cannot write " + QuickViz::folder() + "/c.xml: The file could not be opened.");
        // The dialog stays open after the failure, so the test has to delete it.
        EXPECT_FALSE(dialog.isNull());
        delete dialog;
    }
    // Write permission must be back before TearDown, which could not remove the folder's contents
    // without it.
    QFile::setPermissions(QuickViz::folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(shell.quickViz()->records("QuickViz:A").isEmpty());
}

TEST_F(QuickVizTest, ClosingByTheFrameCancels)
{
    auto model = modelOf({"A"}, {{1}});
    QPointer<QuickVizDialog> dialog = new QuickVizDialog(model.get(), QString(), nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // close() takes the same path as the window frame's button, and the dialog must delete itself
    // there too.
    dialog->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    // Opening and cancelling leaves no trace: the folder is not created before something is saved.
    EXPECT_FALSE(QDir(QuickViz::folder()).exists());
}

TEST_F(QuickVizTest, ColumnsTakeThePalettesColoursInACycle)
{
    QStringList headers;
    // 19 columns reach index 18, where red comes round again. The model has no rows, since the
    // colour depends on the column's position alone.
    for (int i = 0; i < 19; ++i)
        headers << QStringLiteral("C%1").arg(i);
    auto model = modelOf(headers, {});
    auto *dialog = new QuickVizDialog(model.get(), QString(), nullptr);
    DialogFace face(dialog);
    EXPECT_EQ(face.colour(0)->color(), QColor(Qt::red));
    EXPECT_EQ(face.colour(6)->color(), QColor(Qt::black));
    EXPECT_EQ(face.colour(15)->color(), QColor(Qt::darkYellow));
    EXPECT_NE(face.colour(16)->color(), QColor(Qt::white));
    EXPECT_EQ(face.colour(18)->color(), QColor(Qt::red));
    dialog->cancel();
}

} // namespace
