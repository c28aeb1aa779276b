/*
 * Turns a failed Firebird status into a C++ exception that outlives the status and can be
 * questioned later. The constructor formats the library's message, copies the status vector into
 * owned items and takes the first non-zero ISC code. The member tests then search those copied
 * items, and the two free functions sort an already captured exception.
 */
#include "db/FirebirdError.h"

#include "db/FirebirdClient.h"

#include <ibase.h>

#include <algorithm>
#include <iterator>

namespace {

// The vector is a run of slots, a tag followed by its value, ended by isc_arg_end. Strings are
// copied because the slots only point at text the library owns. For example gds, 335544472, end
// gives one item with that number and no text.
QList<FirebirdError::StatusItem> copyVector(const intptr_t* vector) {
    QList<FirebirdError::StatusItem> items;
    if (!vector)
        return items;
    for (const intptr_t* p = vector; *p != isc_arg_end;) {
        const long tag = static_cast<long>(*p++);
        switch (tag) {
        // This tag takes two slots after it, a length and a pointer. Both must be consumed, or the
        // pointer would be read as the next tag.
        case isc_arg_cstring: {
            const auto length = static_cast<qsizetype>(*p++);
            const auto* text = reinterpret_cast<const char*>(*p++);
            items.push_back({tag, 0, QByteArray(text, length)});
            break;
        }
        case isc_arg_string:
        case isc_arg_interpreted:
        case isc_arg_sql_state:
            items.push_back({tag, 0, QByteArray(reinterpret_cast<const char*>(*p++))});
            break;
        default:
            items.push_back({tag, static_cast<long long>(*p++), {}});
            break;
        }
    }
    return items;
}

// Zero codes are skipped, and 0 is returned when no item carries a code.
long long firstCode(const QList<FirebirdError::StatusItem>& items) {
    for (const auto& item : items)
        if (item.tag == isc_arg_gds && item.number != 0)
            return item.number;
    return 0;
}

QString formatStatus(Firebird::IStatus* status) {
    QByteArray buffer(4096, '\0');
    const unsigned length = FirebirdClient::get().util->formatStatus(
        buffer.data(), static_cast<unsigned>(buffer.size()), status);
    // The returned length is capped at the buffer size.
    buffer.truncate(qMin<qsizetype>(length, buffer.size()));
    while (buffer.endsWith('\n') || buffer.endsWith('\0'))
        buffer.chop(1);
    // The library's own texts are ASCII; what it quotes from the system (file names, system
    // errors) is in the system's encoding.
    return QString::fromLocal8Bit(buffer);
}

} // namespace

FirebirdError::FirebirdError(Firebird::IStatus* status)
    : FirebirdError(formatStatus(status), firstCode(copyVector(status->getErrors())),
                    copyVector(status->getErrors())) {}

FirebirdError::FirebirdError(QString message, long long code, QList<StatusItem> items)
    : ZelmaError(std::move(message), code), mItems(std::move(items)) {}

QList<long long> FirebirdError::errorCodes() const {
    QList<long long> codes;
    for (const auto& item : mItems)
        if (item.tag == isc_arg_gds)
            codes.push_back(item.number);
    return codes;
}

// The whole vector is searched, since the telling code may come after a more general first one.
bool FirebirdError::connectionLost() const {
    static const long long lost[] = {
        isc_network_error, isc_net_read_err, isc_net_write_err, isc_lost_db_connection,
        isc_conn_lost,     isc_att_shutdown, isc_shutdown,      isc_net_server_shutdown};
    for (const auto& item : mItems)
        if (item.tag == isc_arg_gds &&
            std::find(std::begin(lost), std::end(lost), item.number) != std::end(lost))
            return true;
    return false;
}

bool FirebirdError::cancelled() const {
    return errorCodes().contains(isc_cancelled);
}

// The type of a held exception can be seen only by throwing it again. A plain ZelmaError counts as
// Unexpected.
FailureKind RaisedFailureKind(const std::exception_ptr& error) {
    if (!error)
        return FailureKind::None;
    try {
        std::rethrow_exception(error);
    } catch (const FirebirdError&) {
        return FailureKind::Database;
    } catch (...) {
        return FailureKind::Unexpected;
    }
}

// A null pointer or an exception of another type gives false.
bool RaisedByCancel(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const FirebirdError& raised) {
        return raised.cancelled();
    } catch (...) {
        return false;
    }
}
