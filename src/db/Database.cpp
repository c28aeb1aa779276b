#include "db/Database.h"

#include "db/FirebirdClient.h"
#include "db/LibraryCalls.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "platform/AbandonableCall.h"
#include "platform/Cancellation.h"
#include "platform/StopRequest.h"

#include <QFile>
#include <QScopeGuard>
#include <algorithm>

namespace {

// Overwrites a buffer that held the password before it is freed.
void wipe(QByteArray& bytes) {
    std::fill(bytes.begin(), bytes.end(), '\0');
    bytes.clear();
}

void wipe(QString& text) {
    std::fill(text.begin(), text.end(), QChar(u'\0'));
    text.clear();
}

} // namespace

Database::Database() = default;

Database::~Database() {
    disconnect();
    for (Transaction* transaction : mTransactions)
        transaction->mDatabase = nullptr;
}

void Database::setConnectionParameters(const ConnectionParameters& parameters) {
    clearConnectionParameters();
    mParameters = parameters;
}

void Database::clearConnectionParameters() {
    wipe(mParameters.password);
    mParameters = ConnectionParameters{};
}

bool Database::connect(Cancellation* stop) {
    return attach(false, stop);
}

void Database::create() {
    attach(true);
}

namespace {

// Lets an attachment go that nobody will use: detached, or only released when the link is gone.
void detachUnwanted(Firebird::IAttachment* attachment) {
    FirebirdRef<Firebird::IAttachment> unwanted;
    unwanted.reset(attachment);
    unwanted.consumeOrLetGo([](Firebird::IAttachment* a) {
        FirebirdCall([&](Firebird::ThrowStatusWrapper* status) { a->detach(status); });
    });
}

} // namespace

bool Database::attach(bool createFile, Cancellation* stop) {
    disconnect();
    QByteArray block;
    try {
        block = BuildConnectionBlock(mParameters);
    } catch (...) {
        wipe(mParameters.password);
        throw;
    }
    wipe(mParameters.password);
    const QByteArray path = QFile::encodeName(mName);
    // Wipes the block it was given, on whichever thread it runs, once the library has it.
    auto call = [path, createFile](QByteArray& bytes) {
        const auto wipeBytes = qScopeGuard([&bytes] { wipe(bytes); });
        return FirebirdCall([&](Firebird::ThrowStatusWrapper* status) {
            const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
            const auto size = static_cast<unsigned>(bytes.size());
            auto* provider = FirebirdClient::get().provider;
            return createFile ? provider->createDatabase(status, path.constData(), size, data)
                              : provider->attachDatabase(status, path.constData(), size, data);
        });
    };
    if (!stop) {
        mAttachment.reset(call(block));
    } else {
        std::optional<Firebird::IAttachment*> attached = CallAbandonably<Firebird::IAttachment*>(
            // A copy of its own, not one shared with the block wiped below.
            [call, bytes = QByteArray(block.constData(), block.size())]() mutable {
                return call(bytes);
            },
            [](Firebird::IAttachment*& late) { detachUnwanted(late); },
            [stop] { return stop->requested(); });
        wipe(block);
        if (!attached)
            return false;
        mAttachment.reset(*attached);
    }
    RememberAttachment(mAttachment.get());
    mLost = false;
    // The client library puts its own SIGINT and SIGTERM handler in at the first attach.
    KeepStopRequestHandler();
    return true;
}

QStringList Database::serverVersion() {
    struct Lines : Firebird::IVersionCallbackImpl<Lines, Firebird::ThrowStatusWrapper> {
        QStringList lines;
        void callback(Firebird::ThrowStatusWrapper*, const char* text) {
            lines << QString::fromLatin1(text);
        }
    } lines;
    FirebirdCallOn(*this, [&](Firebird::ThrowStatusWrapper* status) {
        FirebirdClient::get().util->getFbVersion(status, mAttachment.get(), &lines);
    });
    return lines.lines;
}

void Database::noteFailure(const FirebirdError& error) {
    if (error.connectionLost())
        mLost = true;
}

void Database::disconnect() {
    if (!mAttachment)
        return;
    ForgetAttachment(mAttachment.get());
    for (Transaction* transaction : mTransactions) {
        if (transaction->active()) {
            try {
                transaction->rollback();
            } catch (const FirebirdError&) {
                // The link is gone: nothing on the server can be ended any more.
                transaction->abandon();
            }
        }
        for (Query* query : transaction->mQueries)
            query->unprepare();
    }
    mAttachment.consumeOrLetGo([](Firebird::IAttachment* attachment) {
        FirebirdCall([&](Firebird::ThrowStatusWrapper* status) { attachment->detach(status); });
    });
}

namespace {

void cancelCall(Firebird::IAttachment* attachment, int option) {
    if (!attachment)
        return;
    try {
        FirebirdCall([&](Firebird::ThrowStatusWrapper* status) {
            attachment->cancelOperation(status, option);
        });
    } catch (const FirebirdError&) {
        // Nothing ran to be cancelled, or the link is gone: either way nothing is left to stop.
    }
}

} // namespace

void Database::cancelOperation() {
    cancelCall(mAttachment.get(), fb_cancel_raise);
}

void Database::clearCancel() {
    cancelCall(mAttachment.get(), fb_cancel_disable);
    cancelCall(mAttachment.get(), fb_cancel_enable);
}

CancelOnStop::CancelOnStop(Database& database, Cancellation* stop)
    : mDatabase(database), mStop(stop) {
    mHook.emplace(stop, [&database] { database.cancelOperation(); });
}

CancelOnStop::~CancelOnStop() {
    // No request reaches the connection from here on.
    mHook.reset();
    if (mStop && mStop->requested())
        mDatabase.clearCancel();
}

void ShutDownDatabaseLibrary() {
    // A program that never reached the library (on Windows: never found it) has none to end.
    const FirebirdClient* client = FirebirdClient::ifLoaded();
    if (!client)
        return;
    try {
        FirebirdCall([client](Firebird::ThrowStatusWrapper* status) {
            client->provider->shutdown(status, 0, fb_shutrsn_app_stopped);
        });
    } catch (const FirebirdError&) {
        // Nothing is left to do about it; the process ends anyway.
    }
}
