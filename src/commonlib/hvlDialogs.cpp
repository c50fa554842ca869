/*
 * Routes the core's notices, questions, progress views, list views and error reports to whichever
 * implementation is installed at the time of each call. Without one, TLoggingDialogs writes
 * notices and questions to the debug log, and LogErrorReport writes error reports there. The
 * global ShowMessageDialog, AskQuestion, ShowProgressDialog and ShowListDialog functions only
 * forward to Dialogs(). TRecordedDialog and TRecordingDialogs keep every call as data, so a test
 * can inspect a dialog and answer it later with Answer().
 */
#include "hvlDialogs.h"

#include "hvlErrorLog.h"
#include "hvlLogUtils.h"

#include <atomic>

namespace {

// Without a user interface a notice still leaves a trace in the debug log;
// questions and views have nobody to answer them, so they are not shown.
class TLoggingDialogs final : public IDialogs {
public:
    // The text goes to the debug log at level 3, prefixed with "Message: ".
    void ShowMessageDialog(const std::string& text) override
    {
        if (!text.empty())
            LogMessage("Message: " + text, 3);
    }
    // The question is only logged; onAnswer is dropped and never called, so the caller's answer
    // code does not run.
    void AskQuestion(const std::string& text, int, int, const std::string&, TDialogAnswerEvent) override
    {
        if (!text.empty())
            LogMessage("Question not shown (no user interface): " + text, 3);
    }
    // Returns the given handle unchanged, or a new TRecordedDialog that is never marked shown; the
    // callback is dropped either way.
    TMessageDialogHandle ShowProgressDialog(const std::string&, TMessageDialogHandle dialog,
                                            TDialogAnswerEvent) override
    {
        return dialog ? dialog : std::make_shared<TRecordedDialog>();
    }
    TMessageDialogHandle ShowListDialog(const std::string&, const std::vector<std::string>&,
                                        TMessageDialogHandle dialog, TDialogAnswerEvent) override
    {
        return dialog ? dialog : std::make_shared<TRecordedDialog>();
    }
};

// Dialogs() falls back to this single object whenever no implementation is installed.
TLoggingDialogs gLoggingDialogs;
// Atomic, so reading and writing the pointer from different threads is not a data race; the object
// it points to still belongs to the caller of InstallDialogs.
std::atomic<IDialogs*> gInstalled{nullptr};
std::atomic<IErrorReport*> gInstalledErrorReport{nullptr};

// Builds the log entry from the exception block followed by the stack block of the throw record,
// all under one "Unexpected error:" line.
void LogErrorReport(const hvlErrorLog::TCapturedError& error)
{
    std::vector<std::string> lines = hvlErrorLog::ExceptionBlock(error);
    const std::vector<std::string> stack = hvlErrorLog::StackBlock(error.throwRecord);
    lines.insert(lines.end(), stack.begin(), stack.end());
    LogMessage("Unexpected error: " + error.message + "\r\n" + hvlErrorLog::JoinLines(lines), 3);
}

} // namespace

void InstallDialogs(IDialogs* dialogs)
{
    gInstalled = dialogs;
}

// Reads the atomic pointer once, so a single call uses one implementation even if InstallDialogs
// runs at the same moment.
IDialogs& Dialogs()
{
    IDialogs* installed = gInstalled;
    return installed ? *installed : gLoggingDialogs;
}

void ShowMessageDialog(const std::string& text)
{
    Dialogs().ShowMessageDialog(text);
}

void AskQuestion(const std::string& text, int kind, int tag, const std::string& context,
                 TDialogAnswerEvent onAnswer)
{
    Dialogs().AskQuestion(text, kind, tag, context, std::move(onAnswer));
}

TMessageDialogHandle ShowProgressDialog(const std::string& text, TMessageDialogHandle dialog,
                                        TDialogAnswerEvent onAnswer)
{
    return Dialogs().ShowProgressDialog(text, std::move(dialog), std::move(onAnswer));
}

TMessageDialogHandle ShowListDialog(const std::string& text, const std::vector<std::string>& lines,
                                    TMessageDialogHandle dialog, TDialogAnswerEvent onAnswer)
{
    return Dialogs().ShowListDialog(text, lines, std::move(dialog), std::move(onAnswer));
}

void InstallErrorReport(IErrorReport* report)
{
    gInstalledErrorReport = report;
}

// An installed report takes over completely; the debug-log fallback is used only while none is
// installed.
void ShowErrorReport(const hvlErrorLog::TCapturedError& error)
{
    if (IErrorReport* report = gInstalledErrorReport)
        report->ShowErrorReport(error);
    else
        LogErrorReport(error);
}

// ---------------------------------------------------------------------------

void TRecordedDialog::Answer(int answer)
{
    // A dialog recorded without a callback ignores the answer.
    if (OnAnswer)
        OnAnswer(*this, answer);
}

// An empty text is not recorded, which matches the IDialogs rule that it shows nothing.
void TRecordingDialogs::ShowMessageDialog(const std::string& text)
{
    if (text.empty())
        return;
    auto dialog = std::make_shared<TRecordedDialog>();
    dialog->Kind = TRecordedDialog::dkNotice;
    dialog->Text = text;
    dialog->Shown = true;
    FDialogs.push_back(dialog);
}

void TRecordingDialogs::AskQuestion(const std::string& text, int kind, int tag, const std::string& context,
                                    TDialogAnswerEvent onAnswer)
{
    // An empty question leaves no record, so a test cannot answer it.
    if (text.empty())
        return;
    auto dialog = std::make_shared<TRecordedDialog>();
    dialog->Kind = TRecordedDialog::dkQuestion;
    dialog->QuestionKind = kind;
    dialog->Text = text;
    dialog->SetTag(tag);
    dialog->SetContext(context);
    dialog->OnAnswer = std::move(onAnswer);
    dialog->Shown = true;
    FDialogs.push_back(dialog);
}

// Gives the TRecordedDialog behind the handle. A null handle, or one whose object is of another
// type, gets a new dialog appended to FDialogs, so Recorded() lists every dialog created here.
std::shared_ptr<TRecordedDialog> TRecordingDialogs::Reuse(const TMessageDialogHandle& dialog)
{
    if (!dialog) {
        auto created = std::make_shared<TRecordedDialog>();
        FDialogs.push_back(created);
        return created;
    }
    auto recorded = std::dynamic_pointer_cast<TRecordedDialog>(dialog);
    return recorded ? recorded : Reuse(nullptr);
}

TMessageDialogHandle TRecordingDialogs::ShowProgressDialog(const std::string& text, TMessageDialogHandle dialog,
                                                           TDialogAnswerEvent onAnswer)
{
    // The first call (with no dialog) only creates the dialog. The second call, with that handle,
    // fills it in and shows it.
    const bool create = !dialog;
    auto recorded = Reuse(dialog);
    recorded->Kind = TRecordedDialog::dkProgress;
    // Kind is already set, so Recorded() lists the new dialog as a progress view; it stays
    // unshown, and its text and callback stay empty.
    if (create)
        return recorded;
    recorded->Text = text;
    recorded->OnAnswer = std::move(onAnswer);
    recorded->ProgressPosition = 0;
    recorded->Shown = true;
    return recorded;
}

TMessageDialogHandle TRecordingDialogs::ShowListDialog(const std::string& text, const std::vector<std::string>& lines,
                                                       TMessageDialogHandle dialog, TDialogAnswerEvent onAnswer)
{
    const bool create = !dialog;
    auto recorded = Reuse(dialog);
    recorded->Kind = TRecordedDialog::dkList;
    // As for progress views, the first call only creates the dialog, and the lines are stored only
    // on the second call.
    if (create)
        return recorded;
    recorded->Text = text;
    recorded->Lines = lines;
    recorded->OnAnswer = std::move(onAnswer);
    recorded->Shown = true;
    return recorded;
}

// Keeps the notices in the order they were recorded; the other kinds are skipped.
std::vector<std::string> TRecordingDialogs::NoticeTexts() const
{
    std::vector<std::string> texts;
    for (const auto& dialog : FDialogs)
        if (dialog->Kind == TRecordedDialog::dkNotice)
            texts.push_back(dialog->Text);
    return texts;
}
