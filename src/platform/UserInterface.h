#pragma once

#include <QString>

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

// The only way code below the window speaks to the person: the window implements it with real
// message boxes and the override cursor, tests with a script.
class UserInterface {
public:
    virtual ~UserInterface() = default;
    // Shows a modal box and returns the id of the button pressed.
    virtual int messageBox(const QString& text, const QString& caption, unsigned flags) = 0;
    virtual void setWaitCursor(bool on) = 0;
};

// Resets the wait cursor so it does not stay over the box, then shows it system-modal.
inline int ShowMessageBox(UserInterface& ui, const QString& text, const QString& caption,
                          unsigned flags) {
    ui.setWaitCursor(false);
    return ui.messageBox(text, caption, flags | MessageFlags::SystemModal);
}
