// The script items of a macro report. A MacroScript evaluates its element
// for the side effects and is at the same time a report variable holding
// rows; a TamScript runs its evaluated text as a Tam chunk in the macro's
// one Lua state. Both are wired to widget signals by connection elements.
#pragma once

#include "qtapps/qvconsole/macros/qvc_macrowidget.h"

class MacroScript : public DataItem, public MacroWidget
{
    Q_OBJECT

public:
    MacroScript(QDomElement element, MacroReportView *report);

    bool setProperty(const char *name, const QVariant &value) override;
    bool setPropertyFromValue(const char *name, QString value) override;
    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;

signals:
    void done();

public slots:
    void execute();
    void execute(bool run);
    void execute(int value);
    void executenot(bool run);
    void execute(DataItem *item);
    void update(SQLProcessorJob *job) override;
    void update(DataItem *dataItem) override;
    void update(QAbstractItemModel *model) override;

public:
    void update() override;

protected:
    void customEvent(QEvent *event) override;
};

class TamScript : public DataItem, public MacroWidget
{
    Q_OBJECT

public:
    TamScript(QDomElement element, MacroReportView *report);

    bool setProperty(const char *name, const QVariant &value) override;
    bool setPropertyFromValue(const char *name, QString value) override;
    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;

signals:
    void done();

public slots:
    void update(SQLProcessorJob *job) override;
    void update(DataItem *dataItem) override;
    void update(QAbstractItemModel *model) override;
    void execute();
    void execute(bool run);
    void execute(int value);
    void executenot(bool run);
    void execute(DataItem *item);

public:
    void update() override;

protected:
    // A data query aimed at a Tam item shows nothing; its job is dropped
    // so that later queries for the item are not held up.
    void customEvent(QEvent *event) override;
};
