// Takes the finished job of a statement that runs beside an end-to-end test,
// and the first value of each row it read.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <QStringList>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"

class JobSink : public QObject
{
public:
    bool done = false;
    QString error;
    QStringList firstValues;

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() != SQLProcessorEvent::finishedType)
            return;
        SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
        error = job->errorMessage;
        for (int r = 0; r < job->resultRowCount(); ++r)
            firstValues << job->resultRow(r)->valueString(0);
        delete job;
        done = true;
    }
};
