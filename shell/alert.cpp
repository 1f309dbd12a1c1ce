/*
 * Turns a string-table id into a modal alert and hands it to the installed presenter, or to
 * standard error while none is set. MacAlertBox builds an AlertRequest from its alert type and
 * button type, then maps the presenter's 1-based answer to a 0-based one. alert() looks up the
 * text, substitutes "^0" and passes it to raise, which reads one shared context: the subject path
 * set by AlertSubject and the depth kept by AlertBatch. While a batch is open, alerts about a
 * subject are queued and shown together when the outermost batch ends.
 */
#include "shell/alert.h"

#include "shell/string_table.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vemoraVeriglow {

using namespace vemora;

namespace {

// Created on first use; it stays an empty function, so doAlert takes the console path, until
// setAlertPresenter fills it.
AlertPresenter& presenter()
{
    static AlertPresenter p;
    return p;
}

// Without a user interface an alert is a line on standard error, answered by its default button.
int consoleAlert(const AlertRequest& r)
{
    std::fprintf(stderr, "veriglow: %s", r.message.toUTF8().c_str());
    if (!r.explanation.empty())
        std::fprintf(stderr, " (%s)", r.explanation.toUTF8().c_str());
    std::fprintf(stderr, "\n");
    // Answering with the default button makes doAlert report it as the hit button.
    return r.defaultButton;
}

UniString orDefault(const UniString& given, const char* fallback)
{
    return given.empty() ? UniString::fromUTF8(fallback) : given;
}

} // namespace

void setAlertPresenter(AlertPresenter p)
{
    presenter() = std::move(p);
}

MacAlertBox::MacAlertBox(const MacUniString& message, const MacUniString& explanation, long alertType,
                         long buttonType)
    : message_(message), explanation_(explanation), alertType_(alertType), buttonType_(buttonType)
{
}

int MacAlertBox::doAlert(long returnType, const UniString& defaultText, const UniString& cancelText,
                         const UniString& otherText, AlertRequest* place) const
{
    AlertRequest r;
    // Any alertType outside 0 to 3 is shown as a stop alert; show passes 2, a caution alert.
    r.kind = alertType_ >= 0 && alertType_ <= 3 ? static_cast<AlertRequest::Kind>(alertType_) : AlertRequest::stop;
    r.message = message_;
    r.explanation = explanation_;
    // Type 1 gives OK and Cancel, type 2 Yes and No, type 3 exactly the three given texts, which
    // may be empty and so mean no button; any other type gives one OK button.
    switch (buttonType_) {
    case 1:
        r.buttons[0] = orDefault(defaultText, "OK");
        r.buttons[1] = orDefault(cancelText, "Cancel");
        break;
    case 2:
        r.buttons[0] = orDefault(defaultText, "Yes");
        r.buttons[1] = orDefault(cancelText, "No");
        break;
    case 3:
        r.buttons[0] = defaultText;
        r.buttons[1] = cancelText;
        r.buttons[2] = otherText;
        break;
    default:
        r.buttons[0] = orDefault(defaultText, "OK");
        break;
    }
    // returnType 0 makes the first button the default, 1 the second, and any other value the
    // third.
    r.defaultButton = returnType == 0 ? 1 : returnType == 1 ? 2 : 3;
    r.cancelButton = 0;
    // The caller receives the request before it is shown, whatever the presenter answers.
    if (place)
        *place = r;
    // The answer 1 becomes 0 and 2 becomes 1; every other answer, 3 included, becomes 2.
    const int hit = presenter() ? presenter()(r) : consoleAlert(r);
    return hit == 1 ? 0 : hit == 2 ? 1 : 2;
}

namespace {

// The alert that lists several failing files.
constexpr long kFilesCannotBeOpened = 3042;

struct PendingAlert {
    std::string path;
    std::string text;
};

struct AlertContext {
    std::string subject;
    int batchDepth = 0;
    std::vector<PendingAlert> pending;
};

AlertContext& context()
{
    static AlertContext c;
    return c;
}

std::string fileNameOf(const std::string& path)
{
    // The text after the last slash: "/a/x.icc" gives "x.icc", a path without a slash is returned
    // whole.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void show(const std::string& text, const std::string& explanation)
{
    // Alert type 2 and button type 0 give a caution alert with one OK button, which returnType 0
    // makes the default.
    MacAlertBox box(UniString::fromUTF8(text), UniString::fromUTF8(explanation), 2, 0);
    box.doAlert(0, UniString(), UniString(), UniString());
}

void raise(const std::string& text)
{
    AlertContext& c = context();
    // Without a subject the alert has no explanation and is never queued, even inside a batch.
    if (c.subject.empty()) {
        show(text, std::string());
        return;
    }
    // The user may have started the program from a terminal: the file and why, one line.
    std::fprintf(stderr, "veriglow: %s: %s\n", c.subject.c_str(), text.c_str());
    // The standard-error line above is written at once, even when the alert itself waits for the
    // batch.
    if (c.batchDepth > 0) {
        c.pending.push_back({c.subject, text});
        return;
    }
    // The subject's path becomes the alert's explanation.
    show(text, c.subject);
}

} // namespace

void alert(long id)
{
    raise(get_string_by_id(id).toUTF8());
}

void alert(long id, const std::string& detail)
{
    std::string text = get_string_by_id(id).toUTF8();
    // Only the first "^0" is replaced; a text without it is shown unchanged.
    const std::size_t at = text.find("^0");
    if (at != std::string::npos)
        text.replace(at, 2, detail);
    raise(text);
}

// Keeping the outer subject lets nested subjects restore it, as long as they end in reverse order
// of creation.
AlertSubject::AlertSubject(const std::string& path) : previous_(context().subject)
{
    context().subject = path;
}

AlertSubject::~AlertSubject()
{
    context().subject = previous_;
}

AlertBatch::AlertBatch()
{
    ++context().batchDepth;
}

AlertBatch::~AlertBatch()
{
    AlertContext& c = context();
    // The depth drops on every batch, but only the outermost one with something queued shows
    // anything.
    if (--c.batchDepth > 0 || c.pending.empty())
        return;
    std::vector<PendingAlert> pending;
    // Swapping empties the shared queue before any alert is shown, so the next batch starts empty.
    pending.swap(c.pending);
    const std::string saved = c.subject;
    c.subject.clear();
    if (pending.size() == 1) {
        show(pending.front().text, pending.front().path);
    } else {
        // One line a file: its name and why.
        std::string list;
        for (const PendingAlert& p : pending)
            list += (list.empty() ? "" : "\n") + fileNameOf(p.path) + ": " + p.text;
        show(get_string_by_id(kFilesCannotBeOpened).toUTF8(), list);
    }
    // The subject is empty while the collected alerts are shown and restored afterwards.
    c.subject = saved;
}

} // namespace vemoraVeriglow
