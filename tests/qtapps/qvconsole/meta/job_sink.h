// Takes the finished job of a statement that runs beside an end-to-end test.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>

#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"

class JobSink : public QObject
{
public:
    bool done = false;
    QString error;

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() != SQLProcessorEvent::finishedType)
            return;
        SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
        error = job->errorMessage;
        delete job;
        done = true;
    }
};
