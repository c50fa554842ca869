// The dialogs interface of the core (hvlDialogs.h) on TMessageDlg. The
// program installs one at start and uninstalls it before the application
// object goes.
#pragma once

#include "hvlDialogs.h"

class TMessageDlgDialogs final : public IDialogs {
public:
    void ShowMessageDialog(const std::string& text) override;
    void AskQuestion(const std::string& text, int kind, int tag, const std::string& context,
                     TDialogAnswerEvent onAnswer) override;
    TMessageDialogHandle ShowProgressDialog(const std::string& text, TMessageDialogHandle dialog,
                                            TDialogAnswerEvent onAnswer) override;
    TMessageDialogHandle ShowListDialog(const std::string& text, const std::vector<std::string>& lines,
                                        TMessageDialogHandle dialog, TDialogAnswerEvent onAnswer) override;
};

// Installs TMessageDlgDialogs for the lifetime of the object.
class TInstalledMessageDlgDialogs {
public:
    TInstalledMessageDlgDialogs() { InstallDialogs(&FDialogs); }
    ~TInstalledMessageDlgDialogs() { InstallDialogs(nullptr); }
    TInstalledMessageDlgDialogs(const TInstalledMessageDlgDialogs&) = delete;
    TInstalledMessageDlgDialogs& operator=(const TInstalledMessageDlgDialogs&) = delete;

private:
    TMessageDlgDialogs FDialogs;
};
