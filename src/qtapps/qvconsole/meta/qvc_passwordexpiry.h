// PasswordExpiry: a hidden item that asks the server, shortly after a
// connection is made, how many days the connected user's password has left,
// and warns when they fall within "options/passwordagecheck@days". Whoever
// owns it (the database view) connects changePasswordRequested() to its
// change-password flow; the item is never shown in the object tree.
#pragma once

#include "qtapps/qvconsole/meta/qvc_metadata.h"

class PasswordExpiry : public DataItemWithMetadata
{
    Q_OBJECT

public:
    explicit PasswordExpiry(Metadata *root);

    // Starts the check; does nothing once the root is gone.
    void update() override;
    // Reads the finished job, asks when the password expires soon, and
    // deletes the job.
    virtual void checkExpiry(SQLProcessorJob *job);

    // The question, for remaining days left.
    static QString expiryMessage(int remaining);
    static QString expirySql();

signals:
    // The user answered Yes: the owner starts the change of the connected
    // user's password.
    void changePasswordRequested();

protected:
    void customEvent(QEvent *event) override;
};
