// The root's server work that belongs to no single tree item: aborting a
// session or its query, login restrictions, the number of RAM stores and
// the queues' members and default queue (Metadata's members are defined in
// qvc_metadata_admin.cpp). The two queue questions are answered through
// one-shot receivers that write the answer into the root and then call the
// asker back.
#pragma once

#include <QObject>
#include <QPointer>

class Metadata;

// Implemented by a view that asks the root about queues; called when the
// answer is in the root.
class CallbackObject
{
public:
    virtual void callback() = 0;

protected:
    ~CallbackObject() = default;
};

// What the two queue receivers share: the root, and the asker, which is
// called back only while it lives (when it is a Qt object). Each goes
// after its event, or with the root.
class QueueAnswer : public QObject
{
protected:
    // callback may be null.
    QueueAnswer(Metadata *metadata, CallbackObject *callback);
    void callBack();

    QPointer<Metadata> root;

private:
    CallbackObject *asker;
    QPointer<QObject> askerObject;
    bool guarded;
};

// Receives the default-queue read.
class DefaultQueue : public QueueAnswer
{
public:
    DefaultQueue(Metadata *metadata, CallbackObject *callback) : QueueAnswer(metadata, callback) {}

protected:
    void customEvent(QEvent *event) override;
};

// Receives the users' queue parameters.
class UsersForQueue : public QueueAnswer
{
public:
    UsersForQueue(Metadata *metadata, CallbackObject *callback) : QueueAnswer(metadata, callback) {}

protected:
    void customEvent(QEvent *event) override;
};
