// TMessageDlg: the program's own notice, question and progress window. It is
// never modal: it stays on top of all windows and reports the user's answer
// through OnAnswer, so the code that asked can go on meanwhile.
#pragma once

#include "hvlDialogs.h"

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TMessageDlg : public QWidget, public IMessageDialog {
    Q_OBJECT

public:
    // The design size of the client area.
    static constexpr int kDesignWidth = 484;
    static constexpr int kDesignHeight = 170;

    explicit TMessageDlg(QWidget* parent = nullptr);
    ~TMessageDlg() override;

    QLabel* lblMessage;
    QPushButton* btnDownload;
    QPushButton* btnOK;
    QPushButton* btnYes;
    QPushButton* btnNo;
    QPushButton* btnCancel;
    QProgressBar* ProgressBar1;
    QPlainTextEdit* Memo1;

    TDialogAnswerEvent OnAnswer;
    bool AnsweredYes = false;
    bool AnsweredNo = false;
    bool AnsweredCancel = false;
    bool AnsweredOK = false;
    bool AnsweredDownload = false;

    // IMessageDialog
    int Tag() const override { return FTag; }
    void SetTag(int tag) override { FTag = tag; }
    std::string Context() const override { return FContext; }
    void SetContext(const std::string& context) override { FContext = context; }
    bool IsShown() const override { return isVisible(); }
    void Close() override { close(); }
    void Hide() override { hide(); }
    void SetProgressRange(int maximum) override;
    void SetProgressPosition(int position) override;

    // The layouts of the four ways of showing; the caller shows the dialog.
    void LayOutNotice(const QString& text);
    void LayOutQuestion(const QString& text, int kind);
    void LayOutProgress(const QString& text);
    void LayOutList(const QString& text, const std::vector<std::string>& lines);

    // Shows the dialog and brings it to the foreground.
    void ShowInFront();

    void btnOKClick();
    void btnYesClick();
    void btnNoClick();
    void btnCancelClick();
    void btnDownloadClick();

protected:
    // FormClose: the window is only hidden; without any answer the callback
    // hears daClosed.
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    // The common sizing of notice, question and progress view.
    void SizeToText(const QString& text, const QPushButton& referenceButton);
    // Sets the form size and moves the controls anchored to its edges.
    void SetFormSize(int width, int height);
    void Answer(bool& flag, int answer);
    bool AnyAnswer() const;

    int FTag = 0;
    std::string FContext;
};

namespace hvlMessageDlg {

// The Qt-level ways of showing; the dialogs interface of the core is built
// on them (TMessageDlgDialogs). Notices and questions belong to the
// application: they live until OK releases a notice or the program ends.
// Each gives the dialog shown, or nullptr for an empty text.
TMessageDlg* ShowMessageDialog(const QString& text);
TMessageDlg* ShowQuestionDialog(const QString& text, int kind, TDialogAnswerEvent onAnswer);
TMessageDlg* AskQuestion(const QString& text, int kind, int tag, const std::string& context,
                         TDialogAnswerEvent onAnswer);

// The application's title, which every dialog shows as its caption.
QString ApplicationTitle();

} // namespace hvlMessageDlg
