// A push button bound to an action, as the form designer binds them: the
// button shows the action's caption and hint, follows its enabled state and
// triggers it when clicked.
#pragma once

class QAbstractButton;
class QAction;

void BindButtonToAction(QAbstractButton& button, QAction& action);
