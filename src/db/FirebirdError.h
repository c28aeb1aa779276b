#pragma once

#include "seams/Error.h"
#include "seams/UserInterface.h"

#include <QByteArray>
#include <QList>
#include <exception>

namespace Firebird {
class IStatus;
}

// A failure reported by the Firebird client library. code() is the first ISC error code of the
// status (e.g. 335544472), message() the library's own formatted text; the whole status vector is
// kept, with its strings copied, for callers that look past the first code.
class FirebirdError : public ZelmaError {
public:
    struct StatusItem {
        long tag;         // isc_arg_gds, isc_arg_string, isc_arg_number, ...
        long long number; // the code or number for numeric items
        QByteArray text;  // the text for string items
    };

    explicit FirebirdError(Firebird::IStatus* status);
    FirebirdError(QString message, long long code, QList<StatusItem> items);

    // Every ISC error code of the vector, in order.
    QList<long long> errorCodes() const;
    // Whether the failure says the attachment itself is gone: the link to the server broke,
    // or the server or the database was shut down.
    bool connectionLost() const;
    // Whether a cancel of the running statement (Database::cancelOperation) ended it.
    bool cancelled() const;

private:
    QList<StatusItem> mItems;
};

// The kind of failure a raised error is, for a command's outcome: the company database's, or
// one the tool did not expect.
FailureKind RaisedFailureKind(const std::exception_ptr& error);
// Whether a raised error is a FirebirdError that a cancel of the running statement caused.
bool RaisedByCancel(const std::exception_ptr& error);
