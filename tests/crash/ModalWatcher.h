// Acts on the modal windows a test opens: the code under test blocks in the
// window's own event loop, so the test's steps run from a polling timer
// inside that loop. Each step waits for its window, in order; its action
// runs queued, outside the timer, so an action may itself open a modal
// window. Past the deadline every modal window is closed so that a failing
// test ends instead of hanging.
#pragma once

#include "hvlExecptDlg.h"
#include "hvlMemoText.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

class TModalWatcher {
public:
    // Gives the action to run when the modal window is the one awaited, or
    // an empty function to keep waiting.
    using TStep = std::function<std::function<void()>(QWidget& modal)>;

    explicit TModalWatcher(std::chrono::milliseconds deadline = std::chrono::seconds(20))
        : FDeadline(std::chrono::steady_clock::now() + deadline)
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start();
    }

    // The report dialog once its error log is complete.
    TModalWatcher& OnReport(std::function<void(TTolExceptionDialog&)> action)
    {
        FSteps.push_back([action](QWidget& modal) -> std::function<void()> {
            auto* dialog = qobject_cast<TTolExceptionDialog*>(&modal);
            if (!dialog || !dialog->btnOk->isEnabled())
                return {};
            return [dialog, action] { action(*dialog); };
        });
        return *this;
    }

    TModalWatcher& OnMessageBox(std::function<void(QMessageBox&)> action)
    {
        FSteps.push_back([action](QWidget& modal) -> std::function<void()> {
            auto* box = qobject_cast<QMessageBox*>(&modal);
            if (!box)
                return {};
            return [box, action] { action(*box); };
        });
        return *this;
    }

    // Records the report's texts and closes it with OK.
    TModalWatcher& CloseReport(std::string* message = nullptr, std::string* details = nullptr)
    {
        return OnReport([message, details](TTolExceptionDialog& dialog) {
            if (message)
                *message = MemoText(*dialog.TextLabel);
            if (details)
                *details = MemoText(*dialog.MemoDetails);
            dialog.btnOk->click();
        });
    }

    // Records the box's text and closes it.
    TModalWatcher& CloseMessageBox(std::string* text = nullptr)
    {
        return OnMessageBox([text](QMessageBox& box) {
            if (text)
                *text = box.text().toStdString();
            box.accept();
        });
    }

    bool AllStepsDone() const { return FSteps.empty() && !FActionPending; }
    bool TimedOut() const { return FTimedOut; }

private:
    void Poll()
    {
        if (std::chrono::steady_clock::now() > FDeadline) {
            FTimedOut = true;
            FSteps.clear();
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (FActionPending || FSteps.empty() || !modal)
            return;
        if (std::function<void()> action = FSteps.front()(*modal)) {
            FSteps.pop_front();
            FActionPending = true;
            QTimer::singleShot(0, &FContext, [this, action] {
                FActionPending = false;
                action();
            });
        }
    }

    std::chrono::steady_clock::time_point FDeadline;
    QTimer FTimer;
    QObject FContext; // queued actions go with the watcher
    std::deque<TStep> FSteps;
    bool FActionPending = false;
    bool FTimedOut = false;
};
