// Waiting on the world outside the process: while the system waits for an answer (a printer's),
// the host's user interface can keep running through a wait hook that the waiting code calls
// again and again, and the host can end the wait early.
#pragma once

#include "platform/CoreServices.h"

// Called on the host's user-interface thread, repeatedly while a wait lasts (about every
// kPfWaitHookIntervalMilliseconds, and once as it starts); true asks the waiter to stop
// waiting, which ends the wait as a time-out does.
using PfWaitHookProc = Boolean (*)(void* userData);
constexpr int kPfWaitHookIntervalMilliseconds = 15;

// Sets the hook (null: none); the previous one is replaced.
void PfSetWaitHook(PfWaitHookProc proc, void* userData);
// What a waiter calls while it waits: the hook's answer, false without a hook. A hook that is
// running already is not entered again from inside itself (its answer is then false).
Boolean PfCallWaitHook();
