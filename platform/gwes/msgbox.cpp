// Message boxes. Every box is logged for the host (text, caption, flags and the answer) and
// answered at once: by the next answer the host queued, or else by the first button of its
// button set. Showing the box on the screen and answering it by hand come with the window
// manager.
#include <deque>
#include <mutex>
#include <span>

#include "boot.h"
#include "kernel.h"
#include "pphost.h"

namespace gwes {
namespace {

constexpr UINT kButtonSetMask = 0x0000000F;

// The caption of a box whose caller gave none.
constexpr char16_t kDefaultCaption[] = u"Error";

constexpr int kOk[] = {IDOK};
constexpr int kOkCancel[] = {IDOK, IDCANCEL};
constexpr int kAbortRetryIgnore[] = {IDABORT, IDRETRY, IDIGNORE};
constexpr int kYesNoCancel[] = {IDYES, IDNO, IDCANCEL};
constexpr int kYesNo[] = {IDYES, IDNO};
constexpr int kRetryCancel[] = {IDRETRY, IDCANCEL};

// The buttons of a box, left to right; empty for a button set the platform does not have.
std::span<const int> ButtonsOf(UINT type) {
    switch (type & kButtonSetMask) {
    case MB_OK:
        return kOk;
    case MB_OKCANCEL:
        return kOkCancel;
    case MB_ABORTRETRYIGNORE:
        return kAbortRetryIgnore;
    case MB_YESNOCANCEL:
        return kYesNoCancel;
    case MB_YESNO:
        return kYesNo;
    case MB_RETRYCANCEL:
        return kRetryCancel;
    default:
        return {};
    }
}

struct MessageBoxState {
    std::mutex lock; // guards both
    std::vector<host::MessageBoxRecord> shown;
    std::deque<int> answers;
};

MessageBoxState& Boxes() {
    static auto* state = new MessageBoxState;
    return *state;
}

} // namespace

void ForgetMessageBoxes() {
    MessageBoxState& boxes = Boxes();
    std::lock_guard guard(boxes.lock);
    boxes.shown.clear();
    boxes.answers.clear();
}

} // namespace gwes

int MessageBoxW(HWND /*owner*/, LPCWSTR text, LPCWSTR caption, UINT type) {
    kernel::CheckAlive();
    const std::span<const int> buttons = gwes::ButtonsOf(type);
    if (buttons.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    gwes::MessageBoxState& boxes = gwes::Boxes();
    std::lock_guard guard(boxes.lock);
    int answer = buttons.front();
    // A queued answer is used up by the box it was meant for, even when the box has no such
    // button: the box then takes its first button, as a person could not press a missing one.
    if (!boxes.answers.empty()) {
        const int queued = boxes.answers.front();
        boxes.answers.pop_front();
        for (int button : buttons) {
            if (button == queued)
                answer = queued;
        }
    }
    boxes.shown.push_back(host::MessageBoxRecord{text ? std::u16string(text) : std::u16string(),
                                                 caption ? caption : gwes::kDefaultCaption, type,
                                                 answer});
    return answer;
}

namespace host {

std::vector<MessageBoxRecord> MessageBoxes() {
    gwes::MessageBoxState& boxes = gwes::Boxes();
    std::lock_guard guard(boxes.lock);
    return boxes.shown;
}

void QueueMessageBoxAnswer(int button) {
    gwes::MessageBoxState& boxes = gwes::Boxes();
    std::lock_guard guard(boxes.lock);
    boxes.answers.push_back(button);
}

} // namespace host
