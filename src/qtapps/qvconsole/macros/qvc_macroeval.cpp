// The value elements of macro reports, and inline data.
//
// Values that come from outside the macro file (properties of the selected
// objects, query results, texts of the report's widgets, the user name) are
// marked where they are spliced into a text. When the text runs as SQL each
// marked value is escaped for the quote context it lands in, or must be a
// number or a name where it stands unquoted; when it runs as Tam or as a
// macro script it must be a plain name or a number. A value that does not
// fit stops the statement or chunk, and Messages names it: the macro
// author's own SQL runs, a table named "x'; drop table y; --" does not get
// to change it.
#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QRegularExpression>
#include <QTime>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/settings/qvc_xmlpath.h"
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

struct MacroReportView::Spliced {
    QString text;
    // Start and length of each value from outside the macro file.
    QList<QPair<qsizetype, qsizetype>> marks;

    void append(const QString &plain) { text += plain; }
    void appendValue(const QString &value)
    {
        if (!value.isEmpty())
            marks.append({text.size(), value.size()});
        text += value;
    }
    void append(const Spliced &other)
    {
        for (const auto &mark : other.marks)
            marks.append({mark.first + text.size(), mark.second});
        text += other.text;
    }
};

namespace {

const QString whereFailed = QStringLiteral("macro evalElement() execution failed");
const QString whereRefused = QStringLiteral("macro value refused");

bool isNumber(const QString &value)
{
    static const QRegularExpression number(QStringLiteral("^-?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    return number.match(value).hasMatch();
}

// A name or a double-quoted name, optionally qualified by a schema.
bool isSqlName(const QString &value)
{
    static const QRegularExpression name(
        QStringLiteral("^([\\p{L}_][\\p{L}\\p{N}_$#]*|\"([^\"]|\"\")*\")(\\.([\\p{L}_][\\p{L}\\p{N}_$#]*|\"([^\"]|\"\")*\"))?$"));
    return name.match(value).hasMatch();
}

bool isPlainName(const QString &value)
{
    static const QRegularExpression name(QStringLiteral("^[\\p{L}\\p{N}_$#.]+$"));
    static const QRegularExpression number(QStringLiteral("^-?\\d*\\.?\\d+$|^-?\\d+\\.?$"));
    return name.match(value).hasMatch() || number.match(value).hasMatch();
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString MacroReportView::evalElement(QDomElement element, QObject *context)
{
    return evaluate(element, context).text;
}

bool MacroReportView::evalSql(QDomElement element, QObject *context, QString *sql)
{
    return safeSql(evaluate(element, context), sql);
}

bool MacroReportView::evalScript(QDomElement element, QObject *context, QString *script)
{
    return safeScript(evaluate(element, context), script);
}

bool MacroReportView::safeSql(const Spliced &spliced, QString *sql)
{
    enum State { Outside, Single, Double, LineComment, BlockComment } state = Outside;
    const QString &text = spliced.text;
    QString out;
    auto scan = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const QChar c = text.at(i);
            const QChar next = i + 1 < to ? text.at(i + 1) : QChar();
            switch (state) {
            case Outside:
                if (c == QLatin1Char('\''))
                    state = Single;
                else if (c == QLatin1Char('"'))
                    state = Double;
                else if (c == QLatin1Char('-') && next == QLatin1Char('-'))
                    state = LineComment;
                else if (c == QLatin1Char('/') && next == QLatin1Char('*'))
                    state = BlockComment;
                break;
            case Single:
                if (c == QLatin1Char('\''))
                    state = Outside;
                break;
            case Double:
                if (c == QLatin1Char('"'))
                    state = Outside;
                break;
            case LineComment:
                if (c == QLatin1Char('\n'))
                    state = Outside;
                break;
            case BlockComment:
                if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                    state = Outside;
                    ++i;
                }
                break;
            }
        }
        out += text.mid(from, to - from);
    };
    qsizetype at = 0;
    for (const auto &mark : spliced.marks) {
        scan(at, mark.first);
        QString value = text.mid(mark.first, mark.second);
        if (state == Single) {
            value.replace(QLatin1Char('\''), QStringLiteral("''"));
        } else if (state == Double) {
            value.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        } else if (!isNumber(value) && !isSqlName(value)) {
            // Unquoted (or inside a comment, which a value could end).
            showError(whereRefused,
                      QStringLiteral("The value \"%1\" is neither a number nor a name and cannot stand unquoted "
                                     "in the statement; nothing was run.")
                          .arg(value),
                      text);
            return false;
        }
        out += value;
        at = mark.first + mark.second;
    }
    scan(at, text.size());
    *sql = out;
    return true;
}

bool MacroReportView::safeScript(const Spliced &spliced, QString *script)
{
    for (const auto &mark : spliced.marks) {
        const QString value = spliced.text.mid(mark.first, mark.second);
        if (!isPlainName(value)) {
            showError(whereRefused,
                      QStringLiteral("The value \"%1\" is neither a number nor a plain name and cannot be placed "
                                     "in a script; nothing was run.")
                          .arg(value),
                      spliced.text);
            return false;
        }
    }
    *script = spliced.text;
    return true;
}

SQLProcessorJob *MacroReportView::runNow(const QString &sql)
{
    SQLProcessor *processor = sqlProcessor();
    return processor ? processor->execute(sql, nullptr, 1, nullptr, -1) : nullptr;
}

MacroReportView::Spliced MacroReportView::evaluate(QDomElement element, QObject *context)
{
    Spliced result;
    // The evaluation calls itself for the elements inside: it goes no
    // deeper than a macro file may nest, whatever document it is given.
    const int depth = xmlDepth(element);
    if (element.isNull() || depth > macroFileMaxDepth)
        return result;
    result.append(element.attribute(QStringLiteral("value")));
    result.append(element.attribute(QStringLiteral("text")));
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isEntityReference()) {
            const QString value = node.nodeValue();
            result.append(value.isEmpty() ? QStringLiteral(" ") : value);
        } else if (node.isText()) {
            result.append(node.nodeValue());
        } else if (node.isElement() && depth < macroFileMaxDepth) {
            evaluateChild(node.toElement(), element, context, result);
        }
    }

    if (element.attribute(QStringLiteral("type")).toLower() != QLatin1String("sql"))
        return result;
    const QCursor previous = cursor();
    setCursor(Qt::WaitCursor);
    Spliced value;
    QString sql;
    if (sqlProcessor() && safeSql(result, &sql)) {
        SQLProcessorJob *job = runNow(sql);
        if (job && job->errored) {
            showError(whereFailed, job->errorMessage, sql);
        } else if (job && job->results && job->results->columnCount() == 1 && job->hasResultRows()) {
            value.appendValue(job->resultRow(0)->valueString(0));
        }
        delete job;
        if (!sql.toLower().startsWith(QLatin1String("select"))) {
            if (ShellServices *services = shellServices())
                services->addLogMessage(sql, QStringLiteral("Actions"), !sql.endsWith(QLatin1Char('\n')));
        }
    }
    setCursor(previous);
    return value;
}

void MacroReportView::evaluateChild(const QDomElement &child, const QDomElement &element, QObject *context,
                                    Spliced &result)
{
    const QString tag = child.tagName();
    auto debug = [this](const QString &text) {
        if (m_macro)
            m_macro->debugLog(text);
    };
    auto targetOf = [&](const QString &target) { return target.isEmpty() ? context : findObject(target, context); };

    if (tag == QLatin1String("foreach")) {
        const QString objectName = child.attribute(QStringLiteral("objectname"));
        const QString id = child.attribute(QStringLiteral("id"));
        for (DataItem *object : selectedObjects()) {
            if (object->objectName() != objectName)
                continue;
            m_variables.insert(id, QVariant::fromValue(object));
            result.append(evaluate(child, context));
        }
    } else if (tag == QLatin1String("property")) {
        const QString target = child.attribute(QStringLiteral("target"));
        const QString name = child.attribute(QStringLiteral("name"));
        QObject *object = targetOf(target);
        const QString value = evaluate(child, context).text;
        debug(QStringLiteral("evalElement() id=") + target + QStringLiteral(", property=") + name +
              QStringLiteral(", val=") + value + QLatin1Char('\n'));
        bool success = true;
        if (MacroWidget *widget = asMacroWidget(object)) {
            success = widget->setPropertyFromValue(name.toLatin1().constData(), value);
        } else if (object) {
            if (name == QLatin1String("objectname"))
                object->setObjectName(value);
            else
                success = object->setProperty(name.toLatin1().constData(), QVariant(value));
        }
        if (!success)
            debug(QStringLiteral("FAIL:"));
        debug(QStringLiteral("QObject[") + target + QStringLiteral("].") + name + QLatin1Char('=') + value +
              QLatin1Char('\n'));
    } else if (tag == QLatin1String("metadata") || tag == QLatin1String("dataitem")) {
        // The context is the item's receiver, so it is there when the item is.
        createDataItem(element, context, [context](DataItem *item) {
            if (MacroWidget *widget = asMacroWidget(context)) {
                widget->showBuiltItem(item);
                return;
            }
            if (auto *label = qobject_cast<QLabel *>(context)) {
                DataItem *row = item->childCount() > 0 ? item->child(0) : item;
                if (row->columnCount() >= 1)
                    label->setText(row->valueString(0));
            }
            delete item;
        });
    } else if (tag == QLatin1String("data")) {
        QObject *object = targetOf(child.attribute(QStringLiteral("target")));
        MacroWidget *widget = asMacroWidget(object);
        if (!widget)
            return;
        QString source = QStringLiteral("sql");
        if (child.hasAttribute(QStringLiteral("source")))
            source = child.attribute(QStringLiteral("source")).toLower();
        else if (qobject_cast<MacroQWidget *>(context))
            return; // such a widget refreshes itself from its data element
        if (source == QLatin1String("sql")) {
            if (sqlProcessor())
                widget->queueDataQuery(object, child, context);
        } else if (source == QLatin1String("object")) {
            QObject *found = findObject(child.attribute(QStringLiteral("dataitem")), context);
            if (auto *item = qobject_cast<DataItem *>(found))
                widget->update(item);
            else if (auto *model = qobject_cast<QAbstractItemModel *>(found))
                widget->update(model);
        } else if (source == QLatin1String("dataitem")) {
            createDataItem(child, object, [widget](DataItem *item) { widget->showBuiltItem(item); });
        }
    } else if (tag == QLatin1String("value")) {
        if (!child.hasAttribute(QStringLiteral("property")))
            return;
        const QString property = child.attribute(QStringLiteral("property"));
        const QString source = child.attribute(QStringLiteral("source"));
        DataItem *item = nullptr;
        if (!source.isEmpty()) {
            item = variableObject(source, context);
        } else if (child.hasAttribute(QStringLiteral("objectname"))) {
            const QString objectName = child.attribute(QStringLiteral("objectname"));
            for (DataItem *object : selectedObjects()) {
                if (object->objectName() == objectName) {
                    item = object;
                    break;
                }
            }
        }
        if (item) {
            result.appendValue(item->property(property));
        } else if (QWidget *widget = findWidget(source, context)) {
            result.appendValue(widget->property(property.toLatin1().constData()).toString());
        }
    } else if (tag == QLatin1String("rowcolumn") || tag == QLatin1String("column")) {
        const QString source = child.attribute(QStringLiteral("source"));
        DataItem *item = source.isEmpty() ? qobject_cast<DataItem *>(context) : variableObject(source, context);
        if (!item)
            return;
        DataItem *row = item;
        if (tag == QLatin1String("rowcolumn")) {
            const int index = child.attribute(QStringLiteral("row")).toInt();
            if (index < 0 || index >= item->childCount())
                return;
            row = item->child(index);
        }
        const QString name = child.attribute(QStringLiteral("name"));
        if (name.isEmpty()) {
            const QString index = child.attribute(QStringLiteral("index"));
            if (!index.isEmpty() && index.toInt() < row->columnCount())
                result.appendValue(row->valueString(index.toInt()));
            return;
        }
        auto *withMetadata = dynamic_cast<DataItemWithMetadata *>(item);
        Metadata *root = withMetadata ? withMetadata->metadata() : nullptr;
        if (!root)
            return;
        for (int j = 0; j < root->columnCount(); ++j) {
            if (root->valueString(j) == name)
                result.appendValue(row->valueString(j));
        }
    } else if (tag == QLatin1String("integer")) {
        const QVariant value = variable(child.attribute(QStringLiteral("source")), context);
        if (value.isValid())
            result.appendValue(QString::number(value.toInt()));
    } else if (tag == QLatin1String("menu")) {
        if (MacroWidget *widget = asMacroWidget(context))
            widget->addMenuItems(context, child);
    } else if (tag == QLatin1String("sql")) {
        const QString target = child.attribute(QStringLiteral("target"));
        const QString property = child.attribute(QStringLiteral("property"));
        QObject *object = targetOf(target);
        const Spliced statement = evaluate(child, object);
        if (!sqlProcessor())
            return;
        QString sql;
        if (!safeSql(statement, &sql))
            return;
        SQLProcessorJob *job = runNow(sql);
        if (!job)
            return;
        if (job->errored) {
            showError(whereFailed, job->errorMessage, sql);
        } else if (job->results && job->results->columnCount() == 1 && job->hasResultRows()) {
            const QString value = job->resultRow(0)->valueString(0);
            const QByteArray key = property.toLatin1();
            if (target.isEmpty()) {
                if (auto *item = qobject_cast<DataItem *>(context)) {
                    item->DataItem::setProperty(property, value, false);
                    debug(QStringLiteral("Script[") + item->property(QStringLiteral("id")) + QStringLiteral("].") +
                          property + QLatin1Char('=') + value + QLatin1Char('\n'));
                }
            } else {
                QObject *found = findObject(target, context);
                if (MacroWidget *widget = asMacroWidget(found)) {
                    if (!widget->setPropertyFromValue(key.constData(), value))
                        debug(QStringLiteral("FAIL:"));
                    debug(QStringLiteral("MacroWidget[") + target + QStringLiteral("].") + property + QLatin1Char('=') +
                          value + QLatin1Char('\n'));
                } else if (auto *item = qobject_cast<DataItem *>(found)) {
                    item->DataItem::setProperty(property, value, false);
                    debug(QStringLiteral("DataItem[") + target + QStringLiteral("].") + property + QLatin1Char('=') +
                          value + QLatin1Char('\n'));
                } else if (found) {
                    if (!found->setProperty(key.constData(), QVariant(value)))
                        debug(QStringLiteral("FAIL:"));
                    debug(QStringLiteral("QObject[") + target + QStringLiteral("].") + property + QLatin1Char('=') +
                          value + QLatin1Char('\n'));
                } else {
                    debug(QStringLiteral("FAIL: QObject[") + target + QStringLiteral("].") + property +
                          QStringLiteral(" not found \n"));
                }
            }
        }
        delete job;
    } else if (tag == QLatin1String("datenow")) {
        const QDate today = QDate::currentDate();
        result.append(QString::number(today.year()) + QLatin1Char('-') + twoDigits(today.month()) + QLatin1Char('-') +
                      twoDigits(today.day()));
    } else if (tag == QLatin1String("timenow")) {
        const QTime now = QTime::currentTime();
        result.append(QString::number(now.hour()) + QLatin1Char(':') + twoDigits(now.minute()) + QLatin1Char(':') +
                      twoDigits(now.second()));
    } else if (tag == QLatin1String("currentuser")) {
        result.appendValue(m_userName);
    }
}

// ---------------------------------------------------------------- inline data

namespace {

QList<QVariant> pieces(const QString &text, const QString &separator)
{
    QList<QVariant> values;
    // An empty separator splits nothing: the text is one piece.
    const QStringList parts =
        separator.isEmpty() ? QStringList{text} : text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString &part : parts)
        values.append(part);
    return values;
}

// The item a data element starts from: its column labels, when it gives
// them.
DataItem *topItem(const QDomElement &data)
{
    auto *top = new DataItem;
    if (data.hasAttribute(QStringLiteral("headers")))
        top->setValues(pieces(data.attribute(QStringLiteral("headers")), QStringLiteral(",")));
    return top;
}

} // namespace

void MacroReportView::createDataItem(QDomElement data, QObject *receiver, std::function<void(DataItem *)> show)
{
    QDomElement source;
    for (QDomNode node = data.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QString tag = node.isElement() ? node.toElement().tagName() : QString();
        if (tag == QLatin1String("metadata") || tag == QLatin1String("dataitem")) {
            source = node.toElement();
            break;
        }
    }
    if (source.isNull() || source.tagName() == QLatin1String("dataitem")) {
        show(inlineDataItem(data, source));
        return;
    }

    const QString path = source.attribute(QStringLiteral("path"));
    Database *database = m_database.data();
    Metadata *root = database ? database->metadata() : nullptr;
    if (!root) {
        show(topItem(data));
        return;
    }
    if (root->parentCount() == 0) {
        // Paths may start above the root; its parent lives as long as it
        // (a Qt child, freed after the root has left it).
        auto *holder = new DataItem;
        holder->appendChild(root);
        holder->setParent(root);
    }
    // A path over a large tree must not hold the window: its result may
    // come once the window's events have run.
    const QPointer<MacroReportView> self(this);
    TinyXPath::evaluateXPathInSlices(root, path, receiver ? receiver : this,
                                     [self, data, path, show](const TinyXPath::ExpressionResult &found) {
                                         if (self)
                                             show(self->metadataItem(data, path, found));
                                     });
}

DataItem *MacroReportView::inlineDataItem(const QDomElement &data, const QDomElement &source)
{
    DataItem *top = topItem(data);
    if (source.isNull())
        return top;
    const QString rowSeparator =
        data.hasAttribute(QStringLiteral("rowseparator")) ? data.attribute(QStringLiteral("rowseparator")) : QStringLiteral(";");
    const QString columnSeparator =
        data.hasAttribute(QStringLiteral("colseparator")) ? data.attribute(QStringLiteral("colseparator")) : QStringLiteral(",");
    const QString text = evalElement(source, nullptr);
    if (text.isEmpty())
        return top;
    const QStringList rows =
        rowSeparator.isEmpty() ? QStringList{text} : text.split(rowSeparator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (rows.size() == 1 && !data.hasAttribute(QStringLiteral("headers"))) {
        top->setValues(pieces(rows.first(), columnSeparator));
        return top;
    }
    for (const QString &row : rows) {
        auto *item = new DataItem;
        top->appendChild(item);
        item->setValues(pieces(row, columnSeparator));
    }
    return top;
}

DataItem *MacroReportView::metadataItem(const QDomElement &data, const QString &path,
                                        const TinyXPath::ExpressionResult &found)
{
    DataItem *top = topItem(data);
    const TinyXPath::NodeSet &members = found.nodeSet();
    if (members.getNodeCount() == 0) {
        const QString text = found.getString();
        if (!text.isEmpty())
            top->setValues({text});
        return top;
    }
    auto debug = [this](const QString &text) {
        if (m_macro)
            m_macro->debugLog(text);
    };
    debug(QStringLiteral("path=") + path + QStringLiteral(", result={"));
    for (unsigned i = 0; i < members.getNodeCount(); ++i) {
        QString value;
        if (members.is_attrib(i)) {
            auto *attribute = dynamic_cast<TinyXPath::DomDataItemAttr *>(members.getAttributeInSet(i));
            if (!attribute)
                continue;
            value = attribute->value();
            debug(attribute->name() + QLatin1Char('=') + value + QStringLiteral(", "));
        } else {
            auto *node = dynamic_cast<TinyXPath::DomDataItem *>(members.getNodeInSet(i));
            if (!node || !node->dataItem())
                continue;
            value = node->dataItem()->text();
            debug(node->dataItem()->objectName() + QLatin1Char(':') + value + QStringLiteral(", "));
        }
        auto *row = new DataItem;
        top->appendChild(row);
        row->setValues({value});
    }
    debug(QStringLiteral("}\n"));
    return top;
}
