#pragma once
// Modal alerts. The message is a string of the string table; the presentation is pluggable: a
// line on standard error until the user interface installs its modal dialog.
#include "foundation/unistring.h"

#include <functional>
#include <string>

namespace vemoraVeriglow {

// Everything a presentation needs to show one standard alert.
struct AlertRequest {
    enum Kind { stop = 0, note = 1, caution = 2, plain = 3 };
    Kind kind = stop;
    vemora::UniString message;
    vemora::UniString explanation; // empty: none
    vemora::UniString buttons[3];  // default, cancel, other; an empty text means no such button
    int defaultButton = 1;         // 1 … 3
    int cancelButton = 0;          // 0: no button is marked as cancel
    bool movable = true;
    unsigned short position = 0xA80A; // centred on the parent window
};

// Shows the alert modally and answers which button was hit: 1, 2 or 3.
using AlertPresenter = std::function<int(const AlertRequest&)>;
void setAlertPresenter(AlertPresenter presenter);

class MacAlertBox {
public:
    MacAlertBox(const vemora::MacUniString& message, const vemora::MacUniString& explanation, long alertType,
                long buttonType);

    // 0 when the first button was hit, 1 for the second, 2 otherwise. `place`, when given,
    // receives the request that was shown.
    int doAlert(long returnType, const vemora::UniString& defaultText, const vemora::UniString& cancelText,
                const vemora::UniString& otherText, AlertRequest* place = nullptr) const;

private:
    vemora::MacUniString message_;
    vemora::MacUniString explanation_;
    long alertType_;
    long buttonType_;
};

// A caution alert with string `id` and one OK button. Raised for a file (inside an
// AlertSubject) it names the file, and a line on standard error names it too; inside an
// AlertBatch it is gathered and shown when the batch ends.
void alert(long id);
// The same with "^0" in the text replaced by `detail` (what a file holds that is not read, a
// library's message).
void alert(long id, const std::string& detail);

// The file the alerts raised while it lives are about.
class AlertSubject {
public:
    explicit AlertSubject(const std::string& path);
    ~AlertSubject();
    AlertSubject(const AlertSubject&) = delete;
    AlertSubject& operator=(const AlertSubject&) = delete;

private:
    std::string previous_;
};

// Several files opened at once: their failures make one alert that lists them, shown when the
// outermost batch ends (one failure: the alert of that file; none: nothing).
class AlertBatch {
public:
    AlertBatch();
    ~AlertBatch();
    AlertBatch(const AlertBatch&) = delete;
    AlertBatch& operator=(const AlertBatch&) = delete;
};

} // namespace vemoraVeriglow
