#pragma once

#include <QString>
#include <mutex>
#include <utility>

// Windows message-box flags and button ids; every message of the tool is described in these.
namespace MessageFlags {
constexpr unsigned Ok = 0x0;
constexpr unsigned YesNo = 0x4;
constexpr unsigned IconError = 0x10;
constexpr unsigned IconQuestion = 0x20;
constexpr unsigned IconWarning = 0x30;
constexpr unsigned IconInformation = 0x40;
constexpr unsigned DefaultButton2 = 0x100;
constexpr unsigned SystemModal = 0x1000;
} // namespace MessageFlags

namespace ButtonId {
constexpr int Ok = 1;
constexpr int Yes = 6;
constexpr int No = 7;
} // namespace ButtonId

// What kind of failure a box told the person of: a command's outcome carries the first one, and
// the command line's exit status follows from it.
enum class FailureKind {
    None,
    Database,         // the company database or the configuration
    ServerConnection, // the replication server unreachable, or the connection broken
    ServerReply,      // the server refused, or answered what could not be read
    Unexpected,
};

struct Failure {
    FailureKind kind = FailureKind::None;
    QString text;
    explicit operator bool() const { return kind != FailureKind::None; }
};

// The only way code below the window speaks to the person: the window implements it with real
// message boxes and the override cursor, tests with a script.
class UserInterface {
public:
    virtual ~UserInterface() = default;
    // Shows a modal box and returns the id of the button pressed.
    virtual int messageBox(const QString& text, const QString& caption, unsigned flags) = 0;
    virtual void setWaitCursor(bool on) = 0;

    // The first failure told since the last take, kept for the command's outcome. Failures may
    // be told from more than one thread of a command.
    void noteFailure(FailureKind kind, const QString& text) {
        const std::lock_guard lock(mFailureMutex);
        if (!mFailure)
            mFailure = {kind, text};
    }
    Failure takeFailure() {
        const std::lock_guard lock(mFailureMutex);
        return std::exchange(mFailure, Failure{});
    }

private:
    std::mutex mFailureMutex;
    Failure mFailure;
};

// The caption of the tool's notices: a command's summary, the server's own answers.
inline QString NoticeCaption() {
    return QStringLiteral("Aviso del sistema");
}

// Resets the wait cursor so it does not stay over the box, then shows it system-modal.
inline int ShowMessageBox(UserInterface& ui, const QString& text, const QString& caption,
                          unsigned flags) {
    ui.setWaitCursor(false);
    return ui.messageBox(text, caption, flags | MessageFlags::SystemModal);
}

// A box that tells of a failure: noted for the command's outcome, then shown.
inline int ShowFailure(UserInterface& ui, FailureKind kind, const QString& text,
                       const QString& caption, unsigned flags) {
    ui.noteFailure(kind, text);
    return ShowMessageBox(ui, text, caption, flags);
}
