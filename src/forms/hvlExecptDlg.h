// TTolExceptionDialog: the error report. It tells the user that an unexpected
// error happened and that work can go on; behind the details button it shows
// the error log, a field for comments, and two ways to pass the report on
// (clipboard, e-mail). It appears at once and writes the larger part of the
// error log afterwards, while it is already on the screen.
#pragma once

#include "hvlErrorLog.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <string>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// Where the e-mail of a report goes; read when the user sends, so settings
// applied after start-up count.
struct TBugReportAddressing {
    std::string Address;
    std::string Subject; // "" means the application's title and " Bugreport"
};
using TBugReportAddressingSource = std::function<TBugReportAddressing()>;

class TTolExceptionDialog : public QDialog {
    Q_OBJECT

public:
    // The design size of the client area.
    static constexpr int kDesignWidth = 548;
    static constexpr int kDesignHeight = 379;

    explicit TTolExceptionDialog(TBugReportAddressingSource addressing, QWidget* parent = nullptr);
    ~TTolExceptionDialog() override;

    QPlainTextEdit* TextLabel;
    QPushButton* btnOk;
    QPushButton* btnDetails;
    QLabel* LblGenerateReport;
    QFrame* Bevel1;
    QLabel* Label2;
    QPushButton* BtnSend;
    QPushButton* BtnCopy;
    QPlainTextEdit* MemoComments;
    QLabel* Label1;
    QPlainTextEdit* MemoDetails;

    // What the report is about: set before showing. The stack of the error
    // and the focused control go into the blocks written while shown.
    void SetError(const hvlErrorLog::TCapturedError& error, bool inMainThread, QWidget* lastActiveControl);
    void SetMessageText(const std::string& text);
    void AddDetailLines(const std::vector<std::string>& lines);

    std::string GetReportAsText() const;
    void CopyReportToClipboard();

    bool DetailsVisible() const { return FDetailsVisible; }
    void SetDetailsVisible(bool visible);
    void UpdateTextLabelScrollbars();

    void btnDetailsClick();
    void BtnCopyClick();
    void BtnSendClick();

protected:
    virtual void BeforeCreateDetails();
    virtual void CreateDetailInfo();
    virtual void AfterCreateDetails();

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void FormCreate();
    void FormShow();
    // True when the key was Ctrl+C, which copies the report.
    bool FormKeyDown(const QKeyEvent& key);
    void FormResize();
    void CreateDetails();
    void CreateReport();
    void UpdateDetailsCaption();
    void KeepAnchors();

    bool FInMainThread = true;
    bool FDetailsVisible = true;
    QPointer<QWidget> FLastActiveControl;
    int FNonDetailsHeight = 0;
    int FFullHeight = 0;

    TBugReportAddressingSource FAddressing;
    hvlErrorLog::TCapturedError FError;
    // MemoDetails keeps this distance to the bottom edge when the dialog is
    // resized; showing the details sets it anew.
    int FDetailsBottomMargin;
};

// The dialog unit's start and end. Exception tracking needs no switching:
// the wrapped throw entry records every throw from the program's start, and
// the module list is read when a report is written.
class TExceptionDialogUnit {
public:
    TExceptionDialogUnit() = default;
    ~TExceptionDialogUnit();
    TExceptionDialogUnit(const TExceptionDialogUnit&) = delete;
    TExceptionDialogUnit& operator=(const TExceptionDialogUnit&) = delete;
};
