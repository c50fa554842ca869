// The customer program's entry sequence: the units start (logging first),
// the application and the main window are created with their log lines, the
// message loop runs, and the units stop again with "Application end." last.
#pragma once

int RunCustomerProgram(int argc, char** argv);
