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

// Receives the default-queue read; goes after its event, or with the root.
class DefaultQueue : public QObject
{
public:
    // callback may be null.
    DefaultQueue(Metadata *metadata, CallbackObject *callback);

protected:
    void customEvent(QEvent *event) override;

private:
    QPointer<Metadata> root;
    CallbackObject *asker;
    // When the asker is a Qt object, one that has gone is not called.
    QPointer<QObject> askerObject;
    bool guarded;
};

// Receives the users' queue parameters; goes after its event, or with the
// root.
class UsersForQueue : public QObject
{
public:
    // callback may be null.
    UsersForQueue(Metadata *metadata, CallbackObject *callback);

protected:
    void customEvent(QEvent *event) override;

private:
    QPointer<Metadata> root;
    CallbackObject *asker;
    QPointer<QObject> askerObject;
    bool guarded;
};
