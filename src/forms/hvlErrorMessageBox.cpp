/*
 * Adds a full stop to an error text unless it already ends with one, logs the text, and shows it
 * in a modal critical box that has the application title and one OK button.
 */
#include "hvlErrorMessageBox.h"

#include "hvlLogUtils.h"
#include "hvlMessageDlg.h"

#include <QMessageBox>

std::string ErrorMessageWithFullStop(const std::string& message)
{
    if (!message.empty() && message.back() == '.')
        return message;
    return message + '.';
}

void ShowErrorMessageBox(QWidget* parent, const std::string& message)
{
    const std::string text = ErrorMessageWithFullStop(message);
    LogMessage("Error message: " + text, 3);
    QMessageBox box(QMessageBox::Critical, hvlMessageDlg::ApplicationTitle(), QString::fromStdString(text),
                    QMessageBox::Ok, parent);
    box.setObjectName("ErrorMessageBox");
    box.exec();
}
