// The settings file: where it lives, how it is read, set aside, saved and
// reloaded, the defaults and moves after each read, and the lists.
#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <memory>
#include <sys/stat.h>

#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/settings/qvc_functionkeys.h"
#include "qtapps/qvconsole/settings/qvc_xmlpath.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/test_files.h"

using qvctest::ModalAnswerer;
using qvctest::readBytes;
using qvctest::writeBytes;

namespace {

// Compared byte for byte, including the newline at the end. Tests that supply their own starting
// file write the same root without that newline, so a silent rewrite of the file shows up as a
// difference.
const QByteArray freshFile = "<qvconsole/>\n";

// Gives each test its own temporary home, since GoogleTest builds a new fixture object for every
// test. The configurations are constructed without a path and find their file through that home,
// so a second Configuration in one test sees exactly what the first one left on disk. The helpers
// look at settings in two places: the document in memory, and the bytes of the saved file parsed
// afresh.
class Settings : public ::testing::Test
{
protected:
    QString folder() const { return home.file(".qvconsole"); }
    QString settingsFile() const { return home.file(".qvconsole/qvconsole.xml"); }
    // The suffix goes after the whole name, giving qvconsole.xml.bad in the same folder. Setting a
    // file aside therefore needs write permission on that folder.
    QString badFile() const { return settingsFile() + ".bad"; }

    // What a document holds under key, or "<missing>"; creates nothing.
    static QString valueAt(const QDomElement &root, const char *key)
    {
        // A key is a path of element names separated by slashes, with an optional attribute after
        // an @. So options/sqloptions/limitrows@limit names the limit attribute of limitrows,
        // while a key without @ names the text of the last element.
        const QString k = QString::fromLatin1(key);
        if (k.contains('@')) {
            const QDomAttr attribute = xmlAttribute(root, k, false);
            // Tests for null and not for an empty value: an attribute that is present but empty
            // gives "", which several defaults expect, and only an absent one gives "<missing>".
            return attribute.isNull() ? "<missing>" : attribute.value();
        }
        const QDomElement element = xmlElement(root, k, false);
        return element.isNull() ? "<missing>" : element.text();
    }

    // Looks into the document directly because the getters can change it: getInt stores its
    // fallback when the key is absent, which would hide the very thing being checked.
    static QString stored(Configuration &configuration, const char *key)
    {
        return valueAt(configuration.document()->documentElement(), key);
    }

    // Parses the bytes independently of Configuration, so it shows what reached the disk. Bytes
    // that do not parse give "<unreadable>", which keeps a damaged file apart from a missing key.
    static QString storedIn(const QByteArray &file, const char *key)
    {
        QDomDocument document;
        if (!document.setContent(file))
            return "<unreadable>";
        return valueAt(document.documentElement(), key);
    }

    // The colformat entries of the saved file as "tag=format", in order.
    QStringList savedColumnFormats() const
    {
        // Tag names are returned as they stand in the file, escapes such as _x0022_ included, so
        // tests can check which tag an entry was written under. Without a colformat element the
        // chain of lookups ends in a null element and the list is empty.
        QDomDocument saved;
        if (!saved.setContent(readBytes(settingsFile())))
            return {"<unreadable>"};
        QStringList entries;
        for (QDomElement e = saved.documentElement().firstChildElement("colformat").firstChildElement(); !e.isNull();
             e = e.nextSiblingElement())
            entries << e.tagName() + "=" + e.text();
        return entries;
    }

    // Masks out the file type, leaving just the permission bits to compare with octal values such
    // as 0600. A path that cannot be examined gives -1, which matches no expected mode.
    static int mode(const QString &path)
    {
        // The struct keyword is required, because the function stat has the same name and hides
        // the type.
        struct stat status;
        return stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
    }

    // As a fixture member it outlives the local variables of a test body, so the configurations
    // are destroyed before the home is.
    qvctest::TemporaryHome home;
};

TEST_F(Settings, FirstStartWritesTheBareRootPrivately)
{
    // Must exist before the configuration, whose constructor reads the file and would open any
    // message box. No button is prepared, as none is expected.
    ModalAnswerer answerer;
    Configuration configuration;
    EXPECT_TRUE(answerer.seen().isEmpty());
    EXPECT_TRUE(configuration.isValid());
    // With no file to read, a start writes only the root. The defaults are filled in when an
    // existing file is read, so none of them appear here.
    EXPECT_EQ(readBytes(settingsFile()), freshFile);
    EXPECT_EQ(mode(folder()), 0700);
    EXPECT_EQ(mode(settingsFile()), 0600);
}

TEST_F(Settings, SavingIndentsByFourAndSignalsOnce)
{
    Configuration configuration;
    // Attached before the setters run, so the count of one below shows that setString and setInt
    // emit nothing and that save emits once.
    QSignalSpy changed(&configuration, &Configuration::configChanged);
    configuration.setString("a/b", "x");
    // Addresses the same element as a/b above. The result has to be a single a element carrying
    // both the attribute n and the child b, not two elements.
    configuration.setInt("a@n", 3);
    configuration.save();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(readBytes(settingsFile()), QByteArray("<qvconsole>\n    <a n=\"3\">\n        <b>x</b>\n    </a>\n"
                                                    "</qvconsole>\n"));
}

// The name becomes the last part of the test name, so it has to be unique and free of spaces and
// punctuation.
struct BadFileCase {
    const char *name;
    bool olderBadFile;
};

class UnreadableFile : public Settings, public ::testing::WithParamInterface<BadFileCase>
{
};

TEST_P(UnreadableFile, IsReportedOnceSetAsideAndReplaced)
{
    // The options element is never closed, so the parser fails at the closing qvconsole tag and
    // can report a line and column.
    const QByteArray broken = "<qvconsole>\n  <options>\n</qvconsole>\n";
    ASSERT_TRUE(writeBytes(settingsFile(), broken));
    // QFile::rename refuses to overwrite an existing target, so a leftover .bad file is a case of
    // its own: the older one has to give way to the newly broken file.
    if (GetParam().olderBadFile) {
        ASSERT_TRUE(writeBytes(badFile(), "older"));
    }

    ModalAnswerer answerer;
    // Prepared in advance because the box opens inside the constructor, which does not return
    // until it is answered.
    answerer.press(QMessageBox::Ok);
    Configuration configuration;

    // An ASSERT, because first() below must not be called on an empty list.
    ASSERT_EQ(answerer.seen().size(), 1);
    const ModalAnswerer::Seen &box = answerer.seen().first();
    EXPECT_EQ(box.title, "Failed to read configuration file");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QStringList({"OK"}));
    EXPECT_TRUE(box.text.contains(" at line ")) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(" column ")) << box.text.toStdString();
    // The box names the file and where it went.
    EXPECT_TRUE(box.text.contains("The settings file " + settingsFile() + " could not be read. It has been moved to " +
                                  badFile() + ","))
        << box.text.toStdString();
    EXPECT_TRUE(configuration.isValid());
    // The broken bytes survive unchanged under the new name, so a user can still recover settings
    // from them by hand.
    EXPECT_EQ(readBytes(badFile()), broken);
    // The fresh file holds every default, as a read of a bare root gives.
    const QByteArray fresh = readBytes(settingsFile());
    EXPECT_EQ(storedIn(fresh, "options/sqloptions/drag@includeschema"), "true");
    EXPECT_EQ(storedIn(fresh, "options/sqloptions/limitrows@limit"), "100");
}

// Produces names such as Settings/UnreadableFile.IsReportedOnceSetAsideAndReplaced/Alone, which
// can be used in a test filter.
INSTANTIATE_TEST_SUITE_P(Settings, UnreadableFile,
                         ::testing::Values(BadFileCase{"Alone", false}, BadFileCase{"ReplacingAnOlderBadFile", true}),
                         [](const ::testing::TestParamInfo<BadFileCase> &info) { return info.param.name; });

TEST_F(Settings, UnreadableFileThatCannotBeMovedIsNeverTouched)
{
    const QByteArray broken = "not xml at all";
    ASSERT_TRUE(writeBytes(settingsFile(), broken));
    ASSERT_TRUE(writeBytes(badFile(), "older"));
    // Without write permission on the folder nothing in it can be renamed, created or removed, yet
    // the settings file can still be read and found to be broken.
    ASSERT_TRUE(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
    // Declared outside the block so that the configuration outlives the answerer and the
    // permission guard, and can be used once the folder is writable again.
    std::unique_ptr<Configuration> configuration;
    std::string warning;
    {
        // Permission bits do not hold root back, so under root the move would succeed and this
        // case would not arise. The guard is limited to the block that depends on those bits.
        qvctest::WithoutRootOverride permissionsBind;
        ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        ::testing::internal::CaptureStderr();
        configuration = std::make_unique<Configuration>();
        warning = ::testing::internal::GetCapturedStderr();
        // An EXPECT on purpose: an ASSERT would leave the test here and skip the line that makes
        // the folder writable again. For the same reason the text is fetched with value(0), which
        // tolerates an empty list.
        EXPECT_EQ(answerer.seen().size(), 1);
        const QString told = answerer.seen().value(0).text;
        EXPECT_TRUE(told.contains(settingsFile() + " could not be read. It could not be moved aside and is left as "
                                                   "it is"))
            << told.toStdString();
    }
    // Restored before the saves below, so that the folder no longer prevents writing. If the file
    // still stays untouched, that is the decision of the configuration itself.
    ASSERT_TRUE(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_NE(warning.find(settingsFile().toStdString()), std::string::npos) << warning;

    // The run goes on with the defaults in memory and never writes the file.
    EXPECT_TRUE(configuration->isValid());
    // The fallback of 1000 differs from the default of 100, so getting 100 proves that the
    // defaults were filled in and that the caller's value was not used.
    EXPECT_EQ(configuration->getInt("options/sqloptions/limitrows@limit", 1000), 100);
    // Adding a recent file normally writes the settings without a call to save, so both this line
    // and the next are attempts to write that have to leave the broken file alone.
    configuration->addRecentFile("/tmp/a.sql");
    configuration->save();
    EXPECT_EQ(readBytes(settingsFile()), broken);
    EXPECT_EQ(readBytes(badFile()), QByteArray("older"));
}

// A save that fails must cost nothing that is already on disk: the old bytes stay complete, the
// reason goes to stderr, and listeners are still told about the change in memory.
TEST_F(Settings, FailedSaveKeepsThePreviousFileAndSaysWhy)
{
    { Configuration first; }
    const QByteArray before = readBytes(settingsFile());
    // Guards the comparison further down. If the first start had written nothing, two empty reads
    // would be equal and the test would pass without proving anything.
    ASSERT_FALSE(before.isEmpty());
    Configuration configuration;
    configuration.setString("connections/lastconnection@server", "dw");
    QSignalSpy changed(&configuration, &Configuration::configChanged);

    // Only the folder loses its write permission, which is enough to make the save fail. The mode
    // of the settings file is not changed.
    ASSERT_TRUE(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
    std::string warning;
    {
        qvctest::WithoutRootOverride permissionsBind;
        ::testing::internal::CaptureStderr();
        configuration.save();
        warning = ::testing::internal::GetCapturedStderr();
    }
    ASSERT_TRUE(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    EXPECT_EQ(readBytes(settingsFile()), before);
    // The signal is emitted even though nothing was stored, because the new values are already in
    // effect in memory.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_NE(warning.find("could not save the settings file " + settingsFile().toStdString()), std::string::npos)
        << warning;
    // The first letter is left out so that the system's message matches whether or not it begins
    // with a capital.
    EXPECT_NE(warning.find("ermission denied"), std::string::npos) << warning;
}

TEST_F(Settings, WhatKeepsTheSettingsFromBeingStoredIsToldOnceNamingThePathAndTheReason)
{
    // Here the home itself is closed to writing, so the settings folder cannot be created. That
    // leads to two separate problems, first the folder and then the file that was to go into it.
    ASSERT_TRUE(QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::ExeOwner));
    std::unique_ptr<Configuration> configuration;
    {
        qvctest::WithoutRootOverride permissionsBind;
        ::testing::internal::CaptureStderr();
        configuration = std::make_unique<Configuration>();
        ::testing::internal::GetCapturedStderr();
    }
    ASSERT_TRUE(QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Problems met during construction are collected in a list, since nobody can be connected to
    // the signal before the object exists.
    const QStringList problems = configuration->problems();
    ASSERT_EQ(problems.size(), 2) << problems.join("\n").toStdString();
    EXPECT_EQ(problems[0], "Could not create the settings folder " + folder() + ": Permission denied");
    EXPECT_TRUE(problems[1].startsWith("Could not save the settings file " + settingsFile() + ": "))
        << problems[1].toStdString();
    // The reason after the colon is not spelled out, only required to be there: the text has to be
    // longer than its fixed beginning.
    EXPECT_GT(problems[1].size(), ("Could not save the settings file " + settingsFile() + ": ").size());

    // A save that goes through ends them; the next failure is told once.
    QSignalSpy found(configuration.get(), &Configuration::problemFound);
    // Creating the folder removes the cause of both problems, so the save that follows can succeed
    // and has to empty the list.
    ASSERT_TRUE(QDir().mkdir(folder()));
    configuration->save();
    EXPECT_TRUE(configuration->problems().isEmpty());
    ASSERT_TRUE(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
    {
        qvctest::WithoutRootOverride permissionsBind;
        ::testing::internal::CaptureStderr();
        configuration->save();
        // The second failure in a row has the same cause and must not be announced again, so two
        // failed saves give one problemFound signal. Only a successful save in between makes the
        // next failure news.
        configuration->save();
        ::testing::internal::GetCapturedStderr();
    }
    ASSERT_TRUE(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_EQ(found.count(), 1);
    // The signal carries the same text that problems() lists, so a listener and a later reader of
    // the list are told the same thing.
    EXPECT_EQ(found[0][0].toString(), configuration->problems().value(0));
    EXPECT_TRUE(found[0][0].toString().startsWith("Could not save the settings file " + settingsFile() + ": "));
    EXPECT_TRUE(found[0][0].toString().endsWith("ermission denied")) << found[0][0].toString().toStdString();
}

// A reload treats an unreadable file differently from a start: it does not move the file or
// replace it, and the configuration stays invalid until a later reload succeeds. Saving is blocked
// meanwhile, so a half-finished manual edit is not lost.
TEST_F(Settings, ReloadOfAFileMadeUnreadableKeepsItUntilItReadsAgain)
{
    Configuration configuration;
    const QByteArray broken = "<qvconsole><x></qvconsole>";
    ASSERT_TRUE(writeBytes(settingsFile(), broken));
    {
        ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        ::testing::internal::CaptureStderr();
        configuration.reload();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answerer.seen().size(), 1);
    }
    EXPECT_FALSE(configuration.isValid());
    // The default for this key is true, so getting the caller's false shows that neither the old
    // settings nor the defaults are in use while the configuration is invalid.
    EXPECT_FALSE(configuration.getBool("options/generaloptions/opentree", false));
    configuration.save();
    EXPECT_EQ(readBytes(settingsFile()), broken);

    ASSERT_TRUE(writeBytes(settingsFile(), "<qvconsole/>"));
    // A successful reload makes the configuration valid, fills in the defaults again and lifts the
    // block on saving. The save below checks the last of these.
    configuration.reload();
    EXPECT_TRUE(configuration.isValid());
    EXPECT_EQ(stored(configuration, "options/generaloptions/opentree"), "true");
    configuration.save();
    EXPECT_EQ(storedIn(readBytes(settingsFile()), "options/generaloptions/opentree"), "true");
}

// The file is well-formed XML, so no box appears, but its root is not qvconsole. Such a file is
// neither used nor overwritten: x holds 1 and still reads as the fallback 5, and the 9 set
// afterwards never reaches the disk.
TEST_F(Settings, ForeignRootIsKeptAndReadsGiveDefaults)
{
    const QByteArray foreign = "<other>\n    <x>1</x>\n</other>\n";
    ASSERT_TRUE(writeBytes(settingsFile(), foreign));
    ModalAnswerer answerer;
    Configuration configuration;
    EXPECT_TRUE(answerer.seen().isEmpty());
    EXPECT_EQ(configuration.getInt("x", 5), 5);
    configuration.setInt("x", 9);
    configuration.save();
    EXPECT_EQ(readBytes(settingsFile()), foreign);
}

TEST_F(Settings, TextKeepsItsCharactersWhateverTheFileDeclared)
{
    // In ISO-8859-1 the single byte e9 is an accented e. The escape ends at the next character
    // that is not a hex digit, here s or a dot. A letter from a to f in that place would be taken
    // into the escape.
    ASSERT_TRUE(writeBytes(settingsFile(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                                           "<qvconsole><recentfiles><file>/home/r\xe9sum\xe9.sql</file>"
                                           "</recentfiles></qvconsole>\n"));
    {
        Configuration configuration;
        EXPECT_EQ(configuration.recentFiles(), QStringList({QString::fromUtf8("/home/r\u00e9sum\u00e9.sql")}));
        // The rewritten file is in UTF-8, so its declaration has to change along with the bytes.
        // If the old one were kept, the next start would decode each accented letter as two wrong
        // characters.
        configuration.save();
    }
    Configuration again;
    EXPECT_EQ(again.recentFiles(), QStringList({QString::fromUtf8("/home/r\u00e9sum\u00e9.sql")}));
    EXPECT_TRUE(readBytes(settingsFile()).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

// Keys and defaults of every setting a successful read fills in.
struct Default {
    // Written in the syntax that valueAt understands.
    const char *key;
    // The value as it stands in the document, so booleans and numbers appear as text. An empty
    // string still demands that the key exists, because an absent one reads as "<missing>".
    const char *text;
};

// Every entry is looked up separately, so their order does not matter. An element and its
// attributes are separate entries: windowstate has empty text and a restore attribute of true.
// Function keys that hold a report are not listed, as their long texts are checked in the test
// below. A default changed in the program has to be changed here too.
const Default defaults[] = {
    {"options/generaloptions/open@initialview", "1"},
    {"options/generaloptions/open@query", "false"},
    {"options/generaloptions/open@script", "false"},
    {"options/generaloptions/open@scriptonstart", "false"},
    {"options/generaloptions/open@scriptonconnect", "true"},
    {"options/sqloptions/tab@indented", "true"},
    {"options/sqloptions/tab@spaces", "2"},
    {"options/generaloptions/displayloginonstart", "false"},
    {"options/generaloptions/allowmanyservers", "false"},
    {"options/generaloptions/opentree", "true"},
    {"options/sqloptions/limitrows@limited", "true"},
    {"options/sqloptions/limitrows@limit", "100"},
    {"options/sqloptions/edit/selection@selectafterrun", "false"},
    {"options/sqloptions/results@autoresize", "true"},
    {"connections/default@port", "6550"},
    {"options/sqloptions/drag@alwaysqualify", "true"},
    {"options/sqloptions/drag@includeschema", "true"},
    {"options/sqloptions/drag@insertstyle", "0"},
    {"options/sqloptions/syntax/general@color", "black"},
    {"options/sqloptions/syntax/general@bold", "false"},
    {"options/sqloptions/syntax/general@italic", "false"},
    {"options/sqloptions/syntax/dquoted@color", "blue"},
    {"options/sqloptions/syntax/dquoted@bold", "true"},
    {"options/sqloptions/syntax/dquoted@italic", "false"},
    {"options/sqloptions/syntax/quoted@color", "navy"},
    {"options/sqloptions/syntax/quoted@bold", "true"},
    {"options/sqloptions/syntax/quoted@italic", "false"},
    {"options/sqloptions/syntax/numbers@color", "purple"},
    {"options/sqloptions/syntax/numbers@bold", "true"},
    {"options/sqloptions/syntax/numbers@italic", "false"},
    {"options/sqloptions/syntax/keywords@color", "black"},
    {"options/sqloptions/syntax/keywords@bold", "true"},
    {"options/sqloptions/syntax/keywords@italic", "false"},
    {"options/sqloptions/syntax/comments@color", "green"},
    {"options/sqloptions/syntax/comments@bold", "false"},
    {"options/sqloptions/syntax/comments@italic", "false"},
    {"options/sqloptions/syntax/tables@color", "blue"},
    {"options/sqloptions/syntax/tables@bold", "true"},
    {"options/sqloptions/syntax/tables@italic", "false"},
    {"options/sqloptions/syntax/pluginfunctions@color", "maroon"},
    {"options/sqloptions/syntax/pluginfunctions@bold", "false"},
    {"options/sqloptions/syntax/pluginfunctions@italic", "false"},
    {"options/passwordagecheck@docheck", "true"},
    {"options/passwordagecheck@days", "14"},
    {"options/generaloptions/warnserverversion", "true"},
    {"options/generaloptions/quickviz", "false"},
    {"options/generaloptions/closedockablemacro", "false"},
    {"options/generaloptions/windowstate@restore", "true"},
    {"options/generaloptions/windowstate", ""},
    {"options/prettyprint/sqlkeyworduppercase", "false"},
    {"options/prettyprint/textuppercase", "false"},
    {"options/generaloptions/metadatahoover@columnchildren", "true"},
    {"options/generaloptions/metadatahoover@schemas", "true"},
    {"options/generaloptions/showreconnect", "false"},
    {"options/generaloptions/showdiagnose", "false"},
    {"options/sqloptions/functionkeys/F1", ""},
    {"options/sqloptions/functionkeys/F12", ""},
    {"options/sqloptions/functionkeys/CTRL-F10", ""},
    {"options/sqloptions/functionkeys/CTRL-F12", ""},
    {"options/sqloptions/font@family", ""},
    {"options/sqloptions/resultsetfont@family", ""},
    {"options/sqloptions/exportnulltext", "(null)"},
    {"options/generaloptions/terminology@compressedindex", "true"},
    {"options/generaloptions/objecttree@grouptablesandviews", "false"},
    {"options/generaloptions/useprepare", "false"},
    {"options/generaloptions/metadataupdate@period", "600"},
    {"options/generaloptions/metadataupdate@updates", "false"},
    {"options/sqloptions/scripting/tamscript", "false"},
    {"options/sqloptions/scripting/tamscript@default", "false"},
    {"options/sqloptions/scripting/autoshowscriptvars", "false"},
    {"options/sqloptions/scripting/autohidescriptvars", "true"},
    {"options/sqloptions/scripting@defaultfileextension", "scr"},
    {"options/sqloptions/scripting@blanklines0", "0"},
    {"options/sqloptions/scripting@defaultservererroraction", "0"},
    {"options/sqloptions/scripting@defaultscripterroraction", "0"},
    {"options/sqloptions/scripting@defaulttesterroraction", "0"},
};

TEST_F(Settings, ReadFillsInEveryDefaultButLeavesTheFileUntilSaved)
{
    // A file has to exist beforehand, because a start without one writes the bare root and fills
    // in nothing.
    ASSERT_TRUE(writeBytes(settingsFile(), "<qvconsole/>"));
    Configuration configuration;
    for (const Default &d : defaults)
        EXPECT_EQ(stored(configuration, d.key), QString(d.text)) << d.key;
    // The function keys hold their report texts, each with its title.
    const QString ctrlF6 = stored(configuration, "options/sqloptions/functionkeys/CTRL-F6");
    EXPECT_TRUE(ctrlF6.startsWith("--\n-- Disk Use by table for current schema (can change schema if required)\n--\n"));
    EXPECT_EQ(stored(configuration, "options/sqloptions/functionkeys/CTRL-F6Old"), ctrlF6);
    EXPECT_TRUE(stored(configuration, "options/sqloptions/functionkeys/CTRL-F4New").contains("\"Inact GB\""));
    // Filling in the defaults changes just the document in memory. The file still has its original
    // bytes, without even a newline added, until save is called.
    EXPECT_EQ(readBytes(settingsFile()), QByteArray("<qvconsole/>"));

    configuration.save();
    const QByteArray saved = readBytes(settingsFile());
    for (const Default &d : defaults)
        EXPECT_EQ(storedIn(saved, d.key), QString(d.text)) << d.key;
}

// Defaults are filled in one attribute at a time. The file gives limitrows a limit but no limited
// attribute, so 25 is kept and only limited is added. It reads as true although the caller offers
// false.
TEST_F(Settings, ExistingValuesSurviveTheDefaults)
{
    ASSERT_TRUE(writeBytes(settingsFile(), "<qvconsole><options><sqloptions><limitrows limit=\"25\"/></sqloptions>"
                                           "</options></qvconsole>"));
    Configuration configuration;
    EXPECT_EQ(configuration.getInt("options/sqloptions/limitrows@limit", 1000), 25);
    EXPECT_TRUE(configuration.getBool("options/sqloptions/limitrows@limited", false));
}

TEST_F(Settings, OldFunctionKeyMovesAndIsSavedAtOnce)
{
    // Both keys are occupied, so the move has to choose: the text of F3 replaces the one in
    // CTRL-F3, and F3 is left behind as an empty element, not removed.
    ASSERT_TRUE(writeBytes(settingsFile(), "<qvconsole><options><sqloptions><functionkeys>"
                                           "<F3>select 3</F3><CTRL-F3>mine</CTRL-F3>"
                                           "</functionkeys></sqloptions></options></qvconsole>"));
    Configuration configuration;
    EXPECT_EQ(stored(configuration, "options/sqloptions/functionkeys/CTRL-F3"), "select 3");
    EXPECT_EQ(stored(configuration, "options/sqloptions/functionkeys/F3"), "");

    // Saved when the move was made: before the other function keys and the
    // later settings were filled in.
    const QByteArray saved = readBytes(settingsFile());
    EXPECT_EQ(storedIn(saved, "options/sqloptions/functionkeys/CTRL-F3"), "select 3");
    EXPECT_EQ(storedIn(saved, "options/sqloptions/functionkeys/F3"), "");
    // This setting is filled in before the move and the two below after it, so the saved file
    // shows at which point of the read the save took place. Reordering the defaults in the read
    // can break these lines.
    EXPECT_EQ(storedIn(saved, "options/generaloptions/showdiagnose"), "false");
    EXPECT_EQ(storedIn(saved, "options/sqloptions/functionkeys/CTRL-F1"), "<missing>");
    EXPECT_EQ(storedIn(saved, "options/sqloptions/exportnulltext"), "<missing>");
}

struct CtrlF5Case {
    const char *name;
    bool outdated; // else one character differs
};

class OutdatedCtrlF5 : public Settings, public ::testing::WithParamInterface<CtrlF5Case>
{
};

// A stored text is replaced only if it equals the outdated default in full. A text the user has
// changed, even by one character, is theirs and stays.
TEST_P(OutdatedCtrlF5, IsReplacedOnlyWhenItIsExactlyTheOldDefault)
{
    QString text = QString::fromUtf8(functionKeyTexts[FunctionKeyCtrlF5Outdated]);
    // Swaps the third character from the end, which keeps the length the same. A comparison of the
    // length or of the beginning alone would wrongly take this text for the outdated one.
    if (!GetParam().outdated)
        text.replace(text.size() - 3, 1, QLatin1Char('W'));
    {
        // The text is stored through a Configuration, which leaves the XML escaping to the save.
        // The replacement is then up to the second Configuration, which reads the file.
        Configuration first;
        first.setString("options/sqloptions/functionkeys/CTRL-F5", text);
        first.save();
    }
    Configuration configuration;
    const QString expected = GetParam().outdated ? QString::fromUtf8(functionKeyTexts[FunctionKeyCtrlF5]) : text;
    EXPECT_EQ(stored(configuration, "options/sqloptions/functionkeys/CTRL-F5"), expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, OutdatedCtrlF5,
                         ::testing::Values(CtrlF5Case{"Outdated", true}, CtrlF5Case{"EditedByTheUser", false}),
                         [](const ::testing::TestParamInfo<CtrlF5Case> &info) { return info.param.name; });

// On a first start no defaults are filled in, so the fallback of whoever asks first is stored and
// later readers in the same run get it too: 1000 here, where reading an existing file would give
// 100. Asking does not write the file.
TEST_F(Settings, FirstReaderOfANewFileChoosesTheDefault)
{
    Configuration configuration;
    EXPECT_EQ(configuration.getInt("options/sqloptions/limitrows@limit", 1000), 1000);
    EXPECT_EQ(stored(configuration, "options/sqloptions/limitrows@limit"), "1000");
    EXPECT_EQ(readBytes(settingsFile()), freshFile);
}

TEST_F(Settings, RecentFilesNewestFirstAtMostTenWithTheLastDirectoryKept)
{
    Configuration configuration;
    configuration.setString("recentfiles/lastdirectory", "/work");
    // Counts down so that /f/1.sql is added last and the list runs from 1 to 10, which is exactly
    // full.
    for (int i = 10; i >= 1; --i)
        configuration.addRecentFile(QStringLiteral("/f/%1.sql").arg(i));
    // A file already listed moves to the front without taking a second place: 5, 1, 2, 3, 4, 6 and
    // so on. The next path differs in case, counts as a new file and pushes out 10. The backslash
    // path pushes out 9. Its twin with forward slashes counts as the same file and replaces it,
    // leaving 8 as the oldest.
    configuration.addRecentFile("/f/5.sql");
    configuration.addRecentFile("/F/1.sql");
    configuration.addRecentFile("C:\\f\\x.sql");
    configuration.addRecentFile("C:/f/x.sql");

    const QStringList expected{"C:/f/x.sql", "/F/1.sql", "/f/5.sql", "/f/1.sql", "/f/2.sql",
                               "/f/3.sql",   "/f/4.sql", "/f/6.sql", "/f/7.sql", "/f/8.sql"};
    EXPECT_EQ(configuration.recentFiles(), expected);
    // The lastdirectory element shares its parent with the file entries. It must neither be
    // counted as one of the ten nor be lost when the entries change.
    const QDomElement list = xmlElement(configuration.document()->documentElement(), "recentfiles", false);
    EXPECT_EQ(list.firstChildElement().tagName(), "lastdirectory");

    // There was no call to save, so this also shows that addRecentFile writes the settings by
    // itself.
    Configuration reread;
    EXPECT_EQ(reread.recentFiles(), expected);
}

// The bare root has no recentfiles element, so adding the first file has to create the list as
// well as the entry.
TEST_F(Settings, FirstRecentFileIsKeptWithoutAnyListYet)
{
    {
        Configuration configuration;
        configuration.addRecentFile("/a.sql");
    }
    Configuration reread;
    EXPECT_EQ(reread.recentFiles(), QStringList({"/a.sql"}));
}

TEST_F(Settings, IgnoredErrorCodes)
{
    // Of the four children only two are error elements with a code. The note and the error without
    // a code are skipped, and the codes keep the order of the file.
    ASSERT_TRUE(writeBytes(settingsFile(), "<qvconsole><options><sqloptions><scripting><ignoreerrors>"
                                           "<error code=\"CI3013\"/><note/><error/><error code=\"AH2003\"/>"
                                           "</ignoreerrors></scripting></sqloptions></options></qvconsole>"));
    Configuration configuration;
    EXPECT_EQ(configuration.ignoredErrorCodes(), QStringList({"CI3013", "AH2003"}));
    // Deliberately not in alphabetical order, to show that the codes are stored as given.
    QStringList codes{"B2", "A1"};
    configuration.setIgnoredErrorCodes(codes);
    EXPECT_EQ(configuration.ignoredErrorCodes(), codes);
    QStringList none;
    configuration.setIgnoredErrorCodes(none);
    // Setting an empty list clears out everything below ignoreerrors, so that no old code comes
    // back at the next start.
    const QDomElement list =
        xmlElement(configuration.document()->documentElement(), "options/sqloptions/scripting/ignoreerrors", false);
    EXPECT_FALSE(list.hasChildNodes());
}

// The key a grid builds for a column: its table's schema and name in
// double quotes, then the column label.
QString gridKey(const char *schema, const char *table, const char *label)
{
    // For S, T and NOTE this gives "S"."T".NOTE, with the label unquoted. Passing all three to one
    // arg call replaces the markers in a single pass, so a percent sign in a name is not taken for
    // a marker.
    return QString("\"%1\".\"%2\".%3").arg(schema, table, label);
}

// The default entry is in the grids' form, so that the command column of
// SYS.OXA_COMMAND is pretty-printed without the user asking, in this run and
// the next.
TEST_F(Settings, DefaultColumnFormatIsAddedInTheGridsFormAndSavedWhenThereIsNone)
{
    const QMap<QString, QString> expected{{gridKey("SYS", "OXA_COMMAND", "COMMAND"), "prettyPrintSQL"}};
    {
        // The test never calls a save function, so finding the entry in the file afterwards shows
        // that adding the default also stores it.
        Configuration configuration;
        EXPECT_EQ(*configuration.columnFormats(), expected);
    }
    const QByteArray file = readBytes(settingsFile());
    EXPECT_TRUE(file.contains("<colformat>")) << file.constData();
    Configuration reread;
    EXPECT_EQ(*reread.columnFormats(), expected);
}

// Files of earlier versions hold the default as SYS.OXA_COMMAND.COMMAND and
// the user's choices in the grids' form: both apply, and a change of the old
// entry is written to it, not beside it.
TEST_F(Settings, AnEarlierVersionsPlainDefaultKeyReadsInTheGridsForm)
{
    // A double quote is not allowed in an XML name and is written as _x0022_. The four entries
    // cover the forms a tag can take: three plain parts, fully quoted parts, plain parts in lower
    // case, and a mix. Plain parts gain quotes but keep their case, so lower.case.it becomes
    // "lower"."case".it. A tag that already contains quotes is only decoded, so "Q".R.S stays as
    // it is.
    ASSERT_TRUE(writeBytes(settingsFile(), "<qvconsole><colformat>"
                                           "<SYS.OXA_COMMAND.COMMAND>prettyPrintSQL</SYS.OXA_COMMAND.COMMAND>"
                                           "<_x0022_S_x0022_._x0022_T_x0022_.NOTE>multiline"
                                           "</_x0022_S_x0022_._x0022_T_x0022_.NOTE>"
                                           "<lower.case.it>multiline</lower.case.it>"
                                           "<_x0022_Q_x0022_.R.S>multiline</_x0022_Q_x0022_.R.S>"
                                           "</colformat></qvconsole>"));
    Configuration configuration;
    // Points to the configuration's own map. Callers edit it in place, and saveColumnFormats,
    // which takes no argument, writes whatever the map then holds.
    QMap<QString, QString> *formats = configuration.columnFormats();
    EXPECT_EQ(*formats, (QMap<QString, QString>{{gridKey("SYS", "OXA_COMMAND", "COMMAND"), "prettyPrintSQL"},
                                                {gridKey("S", "T", "NOTE"), "multiline"},
                                                {gridKey("lower", "case", "it"), "multiline"},
                                                {"\"Q\".R.S", "multiline"}}));

    (*formats)[gridKey("SYS", "OXA_COMMAND", "COMMAND")] = "multiline";
    configuration.saveColumnFormats();
    // The changed entry keeps its plain tag and its place. If it were written under the quoted
    // form instead, the file would hold two entries for one column.
    const QStringList entries = savedColumnFormats();
    EXPECT_EQ(entries, QStringList({"SYS.OXA_COMMAND.COMMAND=multiline", "_x0022_S_x0022_._x0022_T_x0022_.NOTE=multiline",
                                    "lower.case.it=multiline", "_x0022_Q_x0022_.R.S=multiline"}));
}

// The default is added only when there are no entries at all. These two carry no format, yet they
// count as entries, so they load as empty strings and the default stays out.
TEST_F(Settings, EmptyColumnFormatsAreLoadedWithoutTheDefault)
{
    ASSERT_TRUE(writeBytes(settingsFile(), "<qvconsole><colformat><A.B.C/><A.B.D/></colformat></qvconsole>"));
    Configuration configuration;
    EXPECT_EQ(*configuration.columnFormats(), (QMap<QString, QString>{{gridKey("A", "B", "C"), ""}, {gridKey("A", "B", "D"), ""}}));
}

// Covers what can happen to an entry on saving: X is changed under its old tag, Y is left alone, Z
// is removed because its format was emptied, and W is new and gets the quoted, escaped tag at the
// end.
TEST_F(Settings, ChangedAndEmptiedColumnFormatsAreSaved)
{
    ASSERT_TRUE(writeBytes(settingsFile(), "<qvconsole><colformat><A.T.X>multiline</A.T.X><A.T.Y>multiline</A.T.Y>"
                                           "<A.T.Z>prettyPrintSQL</A.T.Z></colformat></qvconsole>"));
    Configuration configuration;
    QMap<QString, QString> *formats = configuration.columnFormats();
    (*formats)[gridKey("A", "T", "X")] = "prettyPrintSQL";
    (*formats)[gridKey("A", "T", "Z")] = "";
    (*formats)[gridKey("A", "T", "W")] = "multiline";
    configuration.saveColumnFormats();

    const QStringList entries = savedColumnFormats();
    EXPECT_EQ(entries, QStringList({"A.T.X=prettyPrintSQL", "A.T.Y=multiline",
                                    "_x0022_A_x0022_._x0022_T_x0022_.W=multiline"}));
}

TEST_F(Settings, ColumnKeysThatAreNoXmlNamesSurviveASaveAndAStart)
{
    // Each key is awkward in its own way: quotes and a space, a schema starting with a digit, and
    // a label that already looks like an escape. Unless that last one is escaped itself, a_x0041_b
    // would come back as aAb. The plain name needs no escaping.
    const QMap<QString, QString> wanted{{gridKey("SYS", "T", "my col"), "multiline"},
                                        {gridKey("1S", "T", "c"), "prettyPrintSQL"},
                                        {gridKey("S", "T", "a_x0041_b"), "multiline"},
                                        {"plain_name", "multiline"}};
    {
        Configuration configuration;
        QMap<QString, QString> *formats = configuration.columnFormats();
        for (auto it = wanted.begin(); it != wanted.end(); ++it)
            formats->insert(it.key(), it.value());
        configuration.saveColumnFormats();
    }
    // A key that is already a valid XML name, underscore included, has to be used as the tag
    // unchanged.
    EXPECT_EQ(storedIn(readBytes(settingsFile()), "colformat/plain_name"), "multiline");

    // A tag that is no valid XML name would make the whole file unreadable at the next start, and
    // that would show up here as a message box.
    ModalAnswerer answerer;
    Configuration configuration;
    EXPECT_TRUE(answerer.seen().isEmpty());
    QMap<QString, QString> expected = wanted;
    // The first configuration began without any formats, so its map already held the default when
    // the four keys were added, and it was saved with them.
    expected.insert(gridKey("SYS", "OXA_COMMAND", "COMMAND"), "prettyPrintSQL");
    EXPECT_EQ(*configuration.columnFormats(), expected);

    // Saved again unchanged, nothing is written twice.
    configuration.saveColumnFormats();
    QDomDocument saved;
    ASSERT_TRUE(saved.setContent(readBytes(settingsFile())));
    // Expects five children, the four keys and the default. The indentation does not count,
    // because setContent drops text that is only white space. An entry written under a second tag
    // would raise the number.
    EXPECT_EQ(saved.documentElement().firstChildElement("colformat").childNodes().size(), expected.size());
}

} // namespace
