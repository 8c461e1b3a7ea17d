// The engine over the console's own object tree of a qvtestserver
// connection with the catalogue, reached as a macro data query reaches it:
// the root given a parent, wrapped, and asked the paths such a query uses.
// The items of the results are the tree's own.
#include "qtapps/qvconsole/meta/objectmodel_fixture.h"

#include "qtapps/qvconsole/meta/qvc_columns.h"
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

using namespace TinyXPath;

namespace {

class XPathObjectTree : public ObjectModel
{
protected:
    static bool columnsLoaded(TableOrView *object)
    {
        // The spy is connected before the update is requested, so a completion signalled during
        // the request itself is counted too. The result is false when none comes within 60
        // seconds.
        QSignalSpy complete(object->columnsItem(), &QueriedItem::itemUpdateComplete);
        object->columnsItem()->requestUpdate();
        return QTest::qWaitFor([&] { return complete.count() >= 1; }, 60000);
    }

    // Turns a result into the tree's own item pointers, so comparisons test identity and not just
    // equal names. An attribute becomes a null entry, which keeps positions in step with the node
    // set.
    static QList<DataItem *> items(const ExpressionResult &r)
    {
        QList<DataItem *> out;
        for (unsigned i = 0; i < r.nodeSet().getNodeCount(); ++i) {
            if (r.nodeSet().is_attrib(i))
                out << nullptr;
            else
                out << static_cast<DomDataItem *>(r.nodeSet().getNodeInSet(i))->dataItem();
        }
        return out;
    }
};

TEST_F(XPathObjectTree, MacroDataQueryPaths)
{
    exectest::FakeShell shell;
    Metadata *root = setUpRoot(connect(port()));
    Schema *sales = addSchema(root, QStringLiteral("SALES"));
    Schema *stock = addSchema(root, QStringLiteral("STOCK"));
    ASSERT_TRUE(sales && stock);
    Tables *salesTables = addTables(sales);
    Tables *stockTables = addTables(stock);
    ASSERT_TRUE(refreshed(root, salesTables, root->hasFragmentingPreds() ? 2 : 1));
    ASSERT_TRUE(refreshed(root, stockTables, root->hasFragmentingPreds() ? 2 : 1));
    auto *orders = qobject_cast<Table *>(salesTables->child(texts(salesTables).indexOf(QStringLiteral("ORDERS"))));
    ASSERT_NE(orders, nullptr);
    // The column paths below find only what has been loaded into the tree, so the columns must
    // have arrived before any of them is evaluated.
    ASSERT_TRUE(columnsLoaded(orders));
    ASSERT_EQ(orders->childCount(), 5);

    // As the macro data query does for a parentless root.
    ASSERT_EQ(root->parent(0), nullptr);
    // The engine refuses a base without a parent. The extra item also acts as the document above
    // the root, which is why /system names the root itself, while relative paths start below it at
    // schemas.
    auto *above = new DataItem;
    above->appendChild(root);
    DomDataItem base(root);

    const ExpressionResult all = evaluateXPath(&base, QStringLiteral("/system/schemas/schema[@name='SALES']/tables/table"));
    EXPECT_EQ(all.getType(), ResultType::NodeSet);
    EXPECT_EQ(items(all), salesTables->childList()) << "every table of the schema, the tree's own items";
    EXPECT_EQ(items(evaluateXPath(&base, QStringLiteral("schemas/schema[@name='STOCK']/tables/table"))),
              stockTables->childList());
    // Children that are not named schema are left out of the expected count, as the path's name
    // test leaves them out.
    int schemaItems = 0;
    for (DataItem *c : root->schemas()->childList())
        schemaItems += c->objectName() == QLatin1String("schema");
    EXPECT_EQ(evaluateXPath(&base, QStringLiteral("count(schemas/schema)")).getInt(), schemaItems);

    const ExpressionResult columns = evaluateXPath(
        &base, QStringLiteral("//schema[@name='SALES']/tables/table[@name='ORDERS']/column"));
    EXPECT_EQ(items(columns), orders->childList());
    // A node set reads as text through its first member, and a node's text is its object name, not
    // the column's name.
    EXPECT_EQ(columns.getString(), "column");

    // Columns chosen by a property: those of ONO's type.
    const QString type = orders->child(0)->property(QStringLiteral("dataType"));
    ASSERT_FALSE(type.isEmpty());
    // The expected columns are gathered in child order, which is also the order the result must
    // have, since the loop below compares them by position.
    QList<DataItem *> sameType;
    for (DataItem *c : orders->childList())
        if (c->property(QStringLiteral("dataType")) == type)
            sameType << c;
    // This path runs over every schema, and the last check counts two tables named ORDERS. The
    // test loads columns just for the one in SALES, so the other must add nothing.
    const QString chosen =
        QStringLiteral("schemas/schema/tables/table[@name='ORDERS']/column[@dataType='%1']/@name").arg(type);
    const ExpressionResult names = evaluateXPath(&base, chosen);
    ASSERT_EQ(names.nodeSet().getNodeCount(), unsigned(sameType.size()));
    for (unsigned i = 0; i < names.nodeSet().getNodeCount(); ++i) {
        ASSERT_TRUE(names.nodeSet().is_attrib(i));
        auto *attribute = dynamic_cast<DomDataItemAttr *>(names.nodeSet().getAttributeInSet(i));
        ASSERT_NE(attribute, nullptr);
        // The attribute leads back to the very item it was read from.
        EXPECT_EQ(attribute->dataItem(), sameType.at(int(i)));
        EXPECT_EQ(attribute->value(), sameType.at(int(i))->name());
    }
    EXPECT_EQ(evaluateXPath(&base, QStringLiteral("name(/*)")).getString(), "system");
    EXPECT_EQ(evaluateXPath(&base, QStringLiteral("count(//table[@name='ORDERS'])")).getString(), "2");

    // The root is detached first, so that deleting the extra item does not involve it.
    above->removeChild(root);
    delete above;
}

}  // namespace

// Waiting for signals needs a Qt application, which the stock main of gtest does not create.
int main(int argc, char **argv)
{
    return qvctest::runGuiTests(argc, argv, registerMetadataCreator);
}
