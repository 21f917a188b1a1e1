/*
 * Discards input through the next newline, or until input ends or fails.
 */
#include "platform/desktop.h"

#include <cstdio>

void wait_for_enter() {
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}
