/*
 * Keeps a button in step with an action: the button copies the action's text, tooltip and enabled
 * state now and again on every change of the action, and a click on the button triggers the
 * action.
 */
#include "hvlActionButton.h"

#include <QAbstractButton>
#include <QAction>

void BindButtonToAction(QAbstractButton& button, QAction& action)
{
    const auto follow = [&button, &action] {
        button.setText(action.text());
        button.setToolTip(action.toolTip());
        button.setEnabled(action.isEnabled());
    };
    // Called once here so the button matches the action before any change arrives.
    follow();
    // With the button as context object, the connection ends when the button is destroyed.
    QObject::connect(&action, &QAction::changed, &button, follow);
    QObject::connect(&button, &QAbstractButton::clicked, &action, [&action] { action.trigger(); });
}
