// Path keys into XML documents: what a read returns and creates, what a
// write stores, and the names colours are stored under.
#include <gtest/gtest.h>

#include <QDomDocument>

#include "qtapps/qvconsole/settings/qvc_xmlpath.h"

namespace {

// These tests drive the XML path functions with keys such as a/b@c, where slashes step down
// through child elements and the part after @ names an attribute. Most cases come from tables: a
// document is parsed from text, one function is called on its root element, and the whole document
// is compared as text afterwards, so an unwanted node fails a case just as a wrong result does.
// The remaining tests cover null base elements, the created flag and colours.
QDomDocument parse(const char *xml)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(QByteArray(xml)));
    return document;
}

// An indent of -1 makes Qt add no whitespace between nodes, so the expected documents in the
// tables must be written without any.
QString compact(const QDomDocument &document)
{
    return document.toString(-1).trimmed();
}

enum class Read { Int, String, Bool };

// One read with its expected result and the expected document afterwards. Values are kept as text
// so that one table serves all three kinds.
struct ReadCase {
    const char *name;
    const char *before;
    const char *key;
    Read kind;
    const char *defaultValue; // as text; "true"/"false" for bools
    const char *result;       // as text
    const char *after;
};

class PathRead : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(PathRead, ReturnsAndCreates)
{
    const ReadCase &c = GetParam();
    QDomDocument document = parse(c.before);
    // QDomElement is a handle onto the document's own tree, so nodes created through this const
    // base show up when the document is compared below.
    const QDomElement base = document.documentElement();
    QString result;
    switch (c.kind) {
    case Read::Int:
        result = QString::number(xmlGetInt(base, c.key, QString(c.defaultValue).toInt()));
        break;
    case Read::String:
        result = xmlGetString(base, c.key, QString(c.defaultValue));
        break;
    case Read::Bool:
        result = xmlGetBool(base, c.key, QString(c.defaultValue) == "true") ? "true" : "false";
        break;
    }
    EXPECT_EQ(result, QString(c.result));
    EXPECT_EQ(compact(document), QString(c.after));
}

// The default applies only where the key is well formed and its target is missing, and it is then
// stored too: a/b@c on an empty root gives 5 and leaves c="5". A target that exists but is empty
// or unparsable gives an empty string or 0 instead, as 12abc does despite its default of 7.
// Malformed keys also give 0 or an empty string, and leave the document unchanged. The lambda
// turns each name into part of the test's name, so names must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    XmlPath, PathRead,
    ::testing::Values(
        ReadCase{"MissingAttributeIsCreatedWithTheDefault", "<r/>", "a/b@c", Read::Int, "5", "5",
                 R"(<r><a><b c="5"/></a></r>)"},
        ReadCase{"ExistingAttributeIsRead", R"(<r><a><b c="7"/></a></r>)", "a/b@c", Read::Int, "5", "7",
                 R"(<r><a><b c="7"/></a></r>)"},
        ReadCase{"MissingElementGetsTheDefaultText", "<r/>", "a/b", Read::String, "x", "x", "<r><a><b>x</b></a></r>"},
        ReadCase{"EmptyElementReadsEmptyNotDefault", "<r><a><b/></a></r>", "a/b", Read::String, "x", "",
                 "<r><a><b/></a></r>"},
        ReadCase{"TextThatIsNoNumberReadsZero", R"(<r><e a="12abc"/></r>)", "e@a", Read::Int, "7", "0",
                 R"(<r><e a="12abc"/></r>)"},
        ReadCase{"TwoAtSignsResolveToNothing", "<r/>", "a@b@c", Read::Int, "5", "0", "<r/>"},
        ReadCase{"FirstOfTwoSiblingsIsUsed", "<r><b>1</b><b>2</b></r>", "b", Read::Int, "9", "1",
                 "<r><b>1</b><b>2</b></r>"},
        ReadCase{"TrueInAnyCase", "<r><f>True</f></r>", "f", Read::Bool, "false", "true", "<r><f>True</f></r>"},
        ReadCase{"OneIsNotTrue", "<r><f>1</f></r>", "f", Read::Bool, "true", "false", "<r><f>1</f></r>"},
        ReadCase{"MissingBoolStoresItsDefault", "<r/>", "g@on", Read::Bool, "true", "true", R"(<r><g on="true"/></r>)"},
        ReadCase{"EmptyNameInThePath", "<r><a/></r>", "a//b", Read::String, "d", "", "<r><a/></r>"},
        ReadCase{"LeadingSlash", "<r><a/></r>", "/a", Read::String, "d", "", "<r><a/></r>"},
        ReadCase{"TrailingSlash", "<r><a/></r>", "a/", Read::String, "d", "", "<r><a/></r>"},
        ReadCase{"EmptyAttributeName", "<r/>", "a@", Read::String, "d", "", "<r/>"},
        ReadCase{"EmptyElementPathBeforeAt", "<r/>", "@c", Read::String, "d", "", "<r/>"},
        ReadCase{"EmptyKey", "<r><a/></r>", "", Read::Int, "3", "0", "<r><a/></r>"}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return info.param.name; });

struct WriteCase {
    const char *name;
    const char *before;
    const char *key;
    const char *value;
    const char *after;
};

class PathWrite : public ::testing::TestWithParam<WriteCase>
{
};

TEST_P(PathWrite, Stores)
{
    const WriteCase &c = GetParam();
    QDomDocument document = parse(c.before);
    xmlSetString(document.documentElement(), c.key, QString(c.value));
    EXPECT_EQ(compact(document), QString(c.after));
}

// Writing text to an element drops all its former children, so x, t and y give way to the single
// text "new". A malformed key must not leave behind even the valid first part of its path.
INSTANTIATE_TEST_SUITE_P(
    XmlPath, PathWrite,
    ::testing::Values(
        WriteCase{"AttributeWithItsPath", "<r/>", "a/b@c", "v", R"(<r><a><b c="v"/></a></r>)"},
        WriteCase{"ElementTextReplacesChildElements", "<r><a><x/>t<y/></a></r>", "a", "new", "<r><a>new</a></r>"},
        WriteCase{"FirstOfTwoSiblings", "<r><b>1</b><b>2</b></r>", "b", "3", "<r><b>3</b><b>2</b></r>"},
        WriteCase{"EmptyNameStoresNothing", "<r/>", "a//b", "v", "<r/>"},
        WriteCase{"EmptyAttributeNameStoresNothing", "<r/>", "a@", "v", "<r/>"},
        WriteCase{"TwoAtSignsStoreNothing", "<r/>", "a@b@c", "v", "<r/>"}),
    [](const ::testing::TestParamInfo<WriteCase> &info) { return info.param.name; });

// With no element to start from, the default still comes back, unlike with a malformed key, which
// gives 0 or an empty string.
TEST(XmlPath, NullBaseReadsTheDefaultAndKeepsNothing)
{
    EXPECT_EQ(xmlGetInt(QDomElement(), "a@b", 4), 4);
    EXPECT_EQ(xmlGetString(QDomElement(), "a", "d"), "d");
}

TEST(XmlPath, CreatedFlagIsOnlyEverSet)
{
    QDomDocument document = parse("<r><a/></r>");
    bool created = false;
    xmlElement(document.documentElement(), "a/b", true, &created);
    EXPECT_TRUE(created);
    // This call finds the b made by the first one, yet created stays true: the function never
    // resets the flag, so callers must initialise it and can gather several calls in one variable.
    xmlElement(document.documentElement(), "a/b", true, &created);
    EXPECT_TRUE(created);
    bool again = false;
    // With false as the third argument a missing attribute comes back null and the flag is left
    // alone.
    EXPECT_TRUE(xmlAttribute(document.documentElement(), "a/c@d", false, &again).isNull());
    EXPECT_FALSE(again);
}

struct ColorCase {
    QColor color;
    const char *stored;
};

class ColorName : public ::testing::TestWithParam<ColorCase>
{
};

TEST_P(ColorName, IsTheLastSvgNameOrHex)
{
    EXPECT_EQ(xmlColorName(GetParam().color), QString(GetParam().stored));
}

// Where SVG has two names for one colour, the alphabetically later is expected: cyan over aqua,
// magenta over fuchsia, grey over gray. Alpha is not stored, so a fully transparent black becomes
// "black". A colour without a name is written as hex: 18, 52, 86 is #123456.
INSTANTIATE_TEST_SUITE_P(XmlPath, ColorName,
                         ::testing::Values(ColorCase{QColor(0, 255, 255), "cyan"},
                                           ColorCase{QColor(255, 0, 255), "magenta"},
                                           ColorCase{QColor(128, 128, 128), "grey"},
                                           ColorCase{QColor(0, 0, 0, 0), "black"},
                                           ColorCase{QColor(0, 0, 128), "navy"},
                                           ColorCase{QColor(128, 0, 128), "purple"},
                                           ColorCase{QColor(0, 128, 0), "green"},
                                           ColorCase{QColor(128, 0, 0), "maroon"},
                                           ColorCase{QColor(18, 52, 86), "#123456"}));

TEST(XmlPath, ColoursReadBackByName)
{
    QDomDocument document = parse(R"(<r><s c="transparent" d="nonsense" e="#0a0b0c"/></r>)");
    const QDomElement base = document.documentElement();
    EXPECT_EQ(xmlGetColor(base, "s@c", Qt::red).alpha(), 0);
    // Text that names no colour gives an invalid colour, not the red default, so callers have to
    // check isValid().
    EXPECT_FALSE(xmlGetColor(base, "s@d", Qt::red).isValid());
    EXPECT_EQ(xmlGetColor(base, "s@e", Qt::red), QColor(10, 11, 12));
    // Attribute f is missing, so this read also stores its default, which the next line finds
    // under the name "green".
    EXPECT_EQ(xmlGetColor(base, "s@f", QColor(0, 128, 0)), QColor(0, 128, 0));
    EXPECT_EQ(base.firstChildElement("s").attribute("f"), "green");
}

} // namespace
