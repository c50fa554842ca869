#include "hvlMessageDlgDialogs.h"

#include "hvlMessageDlg.h"

#include <QPointer>

namespace {

// A progress or list view belongs to whoever asked for it: the last handle
// frees the window (unless something freed it before).
TMessageDialogHandle CreateOwnedDialog()
{
    auto* dialog = new TMessageDlg(); // owned by the handle below
    QPointer<TMessageDlg> guard(dialog);
    return TMessageDialogHandle(dialog, [guard](IMessageDialog*) {
        if (guard)
            delete guard.data();
    });
}

// The window behind a handle, or nullptr when it is not one of ours.
TMessageDlg* WindowOf(const TMessageDialogHandle& dialog)
{
    return dynamic_cast<TMessageDlg*>(dialog.get());
}

} // namespace

void TMessageDlgDialogs::ShowMessageDialog(const std::string& text)
{
    hvlMessageDlg::ShowMessageDialog(QString::fromStdString(text));
}

void TMessageDlgDialogs::AskQuestion(const std::string& text, int kind, int tag, const std::string& context,
                                     TDialogAnswerEvent onAnswer)
{
    hvlMessageDlg::AskQuestion(QString::fromStdString(text), kind, tag, context, std::move(onAnswer));
}

TMessageDialogHandle TMessageDlgDialogs::ShowProgressDialog(const std::string& text, TMessageDialogHandle dialog,
                                                            TDialogAnswerEvent onAnswer)
{
    TMessageDlg* window = WindowOf(dialog);
    if (!window)
        return CreateOwnedDialog();
    window->setEnabled(false);
    window->OnAnswer = std::move(onAnswer);
    window->LayOutProgress(QString::fromStdString(text));
    window->ShowInFront();
    window->setEnabled(true);
    return dialog;
}

TMessageDialogHandle TMessageDlgDialogs::ShowListDialog(const std::string& text, const std::vector<std::string>& lines,
                                                        TMessageDialogHandle dialog, TDialogAnswerEvent onAnswer)
{
    TMessageDlg* window = WindowOf(dialog);
    if (!window)
        return CreateOwnedDialog();
    window->LayOutList(QString::fromStdString(text), lines);
    window->OnAnswer = std::move(onAnswer);
    window->ShowInFront();
    return dialog;
}
