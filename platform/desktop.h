#pragma once

#include <string>

// What the desktop does for a program: opening a file in the application the user chose for
// it, and the console window a program gets when it is started from the desktop.

// Hands the file, by its full path, to the desktop's default application for it (the
// browser for a page): xdg-open on POSIX, ShellExecuteW on Windows. Started without a
// shell, so that no file name can run a command. False where the opener could not be
// started or says it failed: xdg-open is waited for and its exit status taken, and
// ShellExecuteW's result is judged.
bool open_with_default_application(const std::string& path);

// True where the program has a console window of its own, which closes when the program
// ends (on Windows, started from Explorer), and both reads its answers from it and shows its
// messages there. Never on POSIX.
bool console_window_is_own();

// Waits until a line is typed or the input ends.
void wait_for_enter();
