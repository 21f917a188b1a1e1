/*
 * Always answers with command-prompt syntax; nothing is detected at run time.
 */
#include "platform/shell.h"

ShellSyntax system_shell_syntax() { return ShellSyntax::command_prompt; }
