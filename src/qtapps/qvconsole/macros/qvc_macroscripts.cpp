#include "qtapps/qvconsole/macros/qvc_macroscripts.h"

#include <iostream>
#include <string>

#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"

#include "lauxlib.h"
#include "libs/lua/qvhostapi.h"
#include "lua.h"

namespace {

// A line on standard error in one write: the main window shows every write
// to the stream as a line of its own.
void errorLine(const char *prefix, const char *message)
{
    std::cerr << std::string(prefix) + (message && *message ? message : "Unknown Error") + '\n' << std::flush;
}

// The two tables every script item answers connection names from.
void fillScriptTables(QMap<QString, const char *> &signals_, QMap<QString, const char *> &slots_)
{
    if (signals_.isEmpty()) {
        signals_.insert(QStringLiteral("destroyed()"), "2destroyed()");
        signals_.insert(QStringLiteral("destroyed"), "2destroyed()");
        signals_.insert(QStringLiteral("destroyed(QObject*)"), "2destroyed(QObject*)");
        signals_.insert(QStringLiteral("done()"), "2done()");
        signals_.insert(QStringLiteral("done"), "2done()");
        signals_.insert(QStringLiteral("itemChanged(DataItem*)"), "2itemChanged(DataItem*)");
    }
    if (slots_.isEmpty()) {
        slots_.insert(QStringLiteral("deleteLater"), "1deleteLater()");
        slots_.insert(QStringLiteral("execute"), "1execute()");
        slots_.insert(QStringLiteral("execute(bool)"), "1execute(bool)");
        slots_.insert(QStringLiteral("executenot(bool)"), "1executenot(bool)");
        slots_.insert(QStringLiteral("execute(int)"), "1execute(int)");
        slots_.insert(QStringLiteral("execute(DataItem*)"), "1execute(DataItem*)");
    }
}

const char *scriptSignature(QMap<QString, const char *> &signals_, QMap<QString, const char *> &slots_,
                            const QString &name, bool slot)
{
    fillScriptTables(signals_, slots_);
    return (slot ? slots_ : signals_).value(name, nullptr);
}

void debugLine(MacroReportView *report, const QString &text)
{
    if (report && report->macro())
        report->macro()->debugLog(text);
}

// The constructor steps both script items share: the report frees the
// item, knows it by its id, and the param attribute is kept. True when the
// item is to run at once.
bool startScriptItem(DataItem *item, MacroWidget *widget, const QDomElement &element, MacroReportView *report)
{
    if (report)
        report->adoptItem(item);
    const QString id = element.attribute(QStringLiteral("id"));
    if (!id.isEmpty()) {
        widget->setPropertyFromValue("id", id);
        if (report)
            report->registerObject(id, item);
    }
    widget->setPropertyFromValue("param", element.attribute(QStringLiteral("param")));
    return element.attribute(QStringLiteral("execute")) == QLatin1String("immediate");
}

// Rows that no other item holds once removed are freed with the removal.
void dropRows(DataItem *item)
{
    const QList<DataItem *> rows = item->childList();
    item->removeAllChildren();
    for (DataItem *row : rows) {
        if (row->parentCount() == 0)
            delete row;
    }
}

} // namespace

// ---------------------------------------------------------------- MacroScript

MacroScript::MacroScript(QDomElement element, MacroReportView *report) : MacroWidget(element, report)
{
    if (startScriptItem(this, this, element, report))
        execute();
}

bool MacroScript::setProperty(const char *name, const QVariant &value)
{
    DataItem::setProperty(QString::fromLatin1(name), value.toString(), false);
    return true;
}

bool MacroScript::setPropertyFromValue(const char *name, QString value)
{
    return setProperty(name, QVariant(value));
}

const char *MacroScript::signalSignature(QString name)
{
    return scriptSignature(signalTable, slotTable, name, false);
}

const char *MacroScript::slotSignature(QString name)
{
    return scriptSignature(signalTable, slotTable, name, true);
}

void MacroScript::execute()
{
    if (report)
        report->evalElement(element, this);
    emit done();
}

void MacroScript::execute(bool run)
{
    if (run)
        execute();
}

void MacroScript::executenot(bool run)
{
    if (!run)
        execute();
}

void MacroScript::execute(int value)
{
    const QString name = DataItem::property(QStringLiteral("param"));
    debugLine(report, QStringLiteral("MacroScript::execute(DataItem*) param=") + name + QLatin1Char('\n'));
    if (!name.isEmpty())
        setProperty(name.toLatin1().constData(), QVariant(QString::number(value)));
    execute();
}

void MacroScript::execute(DataItem *item)
{
    const QString name = DataItem::property(QStringLiteral("param"));
    debugLine(report, QStringLiteral("MacroScript::execute(DataItem*) param=") + name + QLatin1Char('\n'));
    if (!name.isEmpty())
        QObject::setProperty(name.toLatin1().constData(), QVariant::fromValue(item));
    execute();
}

void MacroScript::update()
{
    updateFromSource(this);
}

void MacroScript::update(SQLProcessorJob *job)
{
    if (!job)
        return;
    if (job->results && !job->errored && job->hasResultRows()) {
        update(job->results);
    } else if (job->errored) {
        if (report)
            report->showError(QStringLiteral("update script failed"), job->errorMessage, job->sql);
    }
}

void MacroScript::update(DataItem *dataItem)
{
    dropRows(this);
    takeChildrenFrom(dataItem);
}

void MacroScript::update(QAbstractItemModel *model)
{
    dropRows(this);
    // A name that is neither an item nor a model clears the rows and
    // leaves the labels.
    if (!model)
        return;
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    for (int row = 0; row < rows; ++row) {
        auto *item = new DataItem;
        appendChild(item);
        QList<QVariant> values;
        for (int column = 0; column < columns; ++column)
            values.append(model->data(model->index(row, column), Qt::DisplayRole).toString());
        item->setValues(values);
    }
    QList<QVariant> labels;
    for (int column = 0; column < columns; ++column)
        labels.append(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    setValues(labels);
}

void MacroScript::customEvent(QEvent *event)
{
    MacroWidget::customEvent(event);
}

// ---------------------------------------------------------------- TamScript

TamScript::TamScript(QDomElement element, MacroReportView *report) : MacroWidget(element, report)
{
    if (startScriptItem(this, this, element, report))
        execute();
}

bool TamScript::setProperty(const char *name, const QVariant &value)
{
    return QObject::setProperty(name, value);
}

bool TamScript::setPropertyFromValue(const char *name, QString value)
{
    return setProperty(name, QVariant(value));
}

const char *TamScript::signalSignature(QString name)
{
    return scriptSignature(signalTable, slotTable, name, false);
}

const char *TamScript::slotSignature(QString name)
{
    return scriptSignature(signalTable, slotTable, name, true);
}

void TamScript::update() {}

void TamScript::update(SQLProcessorJob *) {}

void TamScript::update(DataItem *) {}

void TamScript::update(QAbstractItemModel *) {}

void TamScript::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    delete static_cast<SQLProcessorEvent *>(event)->job();
    pendingJob = nullptr;
    event->accept();
}

void TamScript::execute()
{
    if (!report)
        return;
    QString text;
    const bool safe = report->evalScript(element, this, &text);
    if (element.hasChildNodes()) {
        emit done();
        return;
    }
    if (!safe)
        return;
    Macro *macro = report->macro();
    if (!macro)
        return;
    macro->scriptState();
    lua_State *state = macro->luaState();
    if (!state)
        return;
    const QByteArray chunk = text.toUtf8();

    // Loaded before the engine's parse, which would report a syntax error
    // on its own: the user reads it once, as this chunk's. The parse only
    // lists the chunk's statements and leaves its own compiled chunk on the
    // stack, so ours waits in the registry meanwhile.
    if (luaL_loadbufferx(state, chunk.constData(), size_t(chunk.size()), "macro script", nullptr) != LUA_OK) {
        errorLine("<b>lua parse failure: </b>", lua_tolstring(state, -1, nullptr));
        lua_pop(state, 1);
        return;
    }
    const int loaded = luaL_ref(state, LUA_REGISTRYINDEX);
    macro->parseScript(text);

    const int base = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, loaded);
    luaL_unref(state, LUA_REGISTRYINDEX, loaded);
    {
        // The chunk's statements report into the macro's results and run
        // on its session, for this run only: whatever run was current on
        // this thread before is current again afterwards.
        macro->setScriptDatabase(report->database());
        QvRunScope run(macro->script(), macro->renewScriptResults());
        if (lua_pcall(state, 0, 1, 0) != LUA_OK)
            errorLine("<b>lua execution failure: </b>", lua_tolstring(state, -1, nullptr));
    }
    // The call's one result, or its error message.
    lua_pop(state, 1);
    if (lua_gettop(state) != base) {
        std::cerr << std::string("WARNING: unballanced stack\n") << std::flush;
        lua_settop(state, base);
    }
    emit done();
}

void TamScript::execute(bool run)
{
    if (run)
        execute();
}

void TamScript::executenot(bool run)
{
    if (!run)
        execute();
}

void TamScript::execute(int value)
{
    const QString name = QObject::property("param").toString();
    debugLine(report, QStringLiteral("TamScript::execute(DataItem*) param=") + name + QLatin1Char('\n'));
    if (!name.isEmpty())
        setProperty(name.toLatin1().constData(), QVariant(value));
    execute();
}

void TamScript::execute(DataItem *item)
{
    const QString name = QObject::property("param").toString();
    debugLine(report, QStringLiteral("TamScript::execute(DataItem*) param=") + name + QLatin1Char('\n'));
    if (!name.isEmpty())
        setProperty(name.toLatin1().constData(), QVariant::fromValue(item));
    execute();
}
