// The program's notices, questions and progress views as the core sees them.
// The GUI installs the implementation on its message dialog at start; tests
// install TRecordingDialogs. Without an installed one, notices go to the
// debug log and questions and views are not shown.
// All calls belong on the UI thread; a worker reaches them through
// Synchronize (hvlUiHandOver).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hvlErrorLog {
struct TCapturedError;
}

// Answer codes given to a dialog's answer callback.
enum TDialogAnswer : int {
    daYes = 0,
    daNo = 1,
    daOK = 2,
    daCancel = 3,
    daDownload = 4,
    daClosed = 5, // the window was closed without any answer
};

// Question kinds of AskQuestion.
enum TQuestionKind : int {
    qkYesNo = 0,
    qkYesNoCancel = 1,
};

// One shown dialog: what its owner may do with it while it exists.
class IMessageDialog {
public:
    virtual ~IMessageDialog() = default;

    // Caller's data for the answer.
    virtual int Tag() const = 0;
    virtual void SetTag(int tag) = 0;
    virtual std::string Context() const = 0;
    virtual void SetContext(const std::string& context) = 0;

    virtual bool IsShown() const = 0;
    // Closes the window as its close box does (hidden, kept).
    virtual void Close() = 0;
    virtual void Hide() = 0;
    // The progress bar of a progress view.
    virtual void SetProgressRange(int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;
};

using TDialogAnswerEvent = std::function<void(IMessageDialog& dialog, int answer)>;
// A progress or list view is owned by its caller; the window goes with the
// last reference.
using TMessageDialogHandle = std::shared_ptr<IMessageDialog>;

class IDialogs {
public:
    virtual ~IDialogs() = default;

    // A notice with an OK button; an empty text shows nothing.
    virtual void ShowMessageDialog(const std::string& text) = 0;
    // A question (kind 0: Yes, No; kind 1: Yes, No, Cancel; other kinds: OK)
    // whose dialog carries the tag and context to the callback. An empty
    // text shows nothing and calls nothing. The dialog lives until the
    // program ends; the callback usually closes it.
    virtual void AskQuestion(const std::string& text, int kind, int tag, const std::string& context,
                             TDialogAnswerEvent onAnswer) = 0;
    // Without a dialog: creates one, not shown, and gives it. With one: lays
    // it out as a progress view (Cancel button, progress bar at 0), sets its
    // callback and shows it.
    virtual TMessageDialogHandle ShowProgressDialog(const std::string& text, TMessageDialogHandle dialog,
                                                    TDialogAnswerEvent onAnswer) = 0;
    // The same pattern for a list view: the lines in a memo, Download and
    // Cancel buttons.
    virtual TMessageDialogHandle ShowListDialog(const std::string& text, const std::vector<std::string>& lines,
                                                TMessageDialogHandle dialog, TDialogAnswerEvent onAnswer) = 0;
};

// nullptr: back to the debug-log fallback. The caller keeps ownership and
// uninstalls before the object goes.
void InstallDialogs(IDialogs* dialogs);
IDialogs& Dialogs();

void ShowMessageDialog(const std::string& text);
void AskQuestion(const std::string& text, int kind, int tag, const std::string& context,
                 TDialogAnswerEvent onAnswer);
TMessageDialogHandle ShowProgressDialog(const std::string& text, TMessageDialogHandle dialog,
                                        TDialogAnswerEvent onAnswer);
TMessageDialogHandle ShowListDialog(const std::string& text, const std::vector<std::string>& lines,
                                    TMessageDialogHandle dialog, TDialogAnswerEvent onAnswer);

// The error report of an unexpected error: the error's message and its error
// log, shown until the user closes it. Kept apart from IDialogs because the
// crash handler, not the notice dialogs, provides it.
class IErrorReport {
public:
    virtual ~IErrorReport() = default;
    // On the UI thread; returns when the user has closed the report. The
    // error was captured in the thread that caught it.
    virtual void ShowErrorReport(const hvlErrorLog::TCapturedError& error) = 0;
};

// nullptr: back to the fallback, which writes the error's exception and
// stack blocks to the debug log. The caller keeps ownership.
void InstallErrorReport(IErrorReport* report);
void ShowErrorReport(const hvlErrorLog::TCapturedError& error);

// ---------------------------------------------------------------------------
// The fake for tests: records every call; a test answers a dialog with
// Answer().

class TRecordedDialog final : public IMessageDialog {
public:
    enum TKind { dkNotice, dkQuestion, dkProgress, dkList };

    TKind Kind = dkNotice;
    int QuestionKind = -1;
    std::string Text;
    std::vector<std::string> Lines;
    bool Shown = false;
    int ProgressMaximum = 100;
    int ProgressPosition = 0;
    TDialogAnswerEvent OnAnswer;

    int Tag() const override { return FTag; }
    void SetTag(int tag) override { FTag = tag; }
    std::string Context() const override { return FContext; }
    void SetContext(const std::string& context) override { FContext = context; }
    bool IsShown() const override { return Shown; }
    void Close() override { Shown = false; }
    void Hide() override { Shown = false; }
    void SetProgressRange(int maximum) override { ProgressMaximum = maximum; }
    void SetProgressPosition(int position) override { ProgressPosition = position; }

    // Calls the answer callback as the dialog's button would.
    void Answer(int answer);

private:
    int FTag = 0;
    std::string FContext;
};

class TRecordingDialogs final : public IDialogs {
public:
    void ShowMessageDialog(const std::string& text) override;
    void AskQuestion(const std::string& text, int kind, int tag, const std::string& context,
                     TDialogAnswerEvent onAnswer) override;
    TMessageDialogHandle ShowProgressDialog(const std::string& text, TMessageDialogHandle dialog,
                                            TDialogAnswerEvent onAnswer) override;
    TMessageDialogHandle ShowListDialog(const std::string& text, const std::vector<std::string>& lines,
                                        TMessageDialogHandle dialog, TDialogAnswerEvent onAnswer) override;

    // Every dialog created, in order of creation.
    const std::vector<std::shared_ptr<TRecordedDialog>>& Recorded() const { return FDialogs; }
    std::vector<std::string> NoticeTexts() const;

private:
    std::shared_ptr<TRecordedDialog> Reuse(const TMessageDialogHandle& dialog);

    std::vector<std::shared_ptr<TRecordedDialog>> FDialogs;
};

// Installs a recording fake for the lifetime of the object.
class TInstalledRecordingDialogs {
public:
    TInstalledRecordingDialogs() { InstallDialogs(&FDialogs); }
    ~TInstalledRecordingDialogs() { InstallDialogs(nullptr); }
    TInstalledRecordingDialogs(const TInstalledRecordingDialogs&) = delete;
    TInstalledRecordingDialogs& operator=(const TInstalledRecordingDialogs&) = delete;

    TRecordingDialogs& operator*() { return FDialogs; }
    TRecordingDialogs* operator->() { return &FDialogs; }

private:
    TRecordingDialogs FDialogs;
};
