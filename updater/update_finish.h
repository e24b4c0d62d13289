#pragma once
// The end of an update run: its outcome in the program folder's update state (which the
// client reads to decide when to hand over again), and the start of the client.
#include <string>

#include "updater/update_outcome.h"

// Sets the outcome of the attempt the client recorded (Succeeded, Cancelled or Failed; the
// unsuccessful ones count one more failure in a row). The version and time of the attempt stay
// as the client wrote them; without a record, the announced version and now. Nothing happens
// without a state folder.
void RecordUpdateOutcome(const std::string& stateFolder, const UpdateResult& result);

// Starts VemloClient from the program folder without arguments, detached, sharing the
// updater's standard error. False when it cannot be started (missing, not executable, not a
// program); nothing else is tried.
bool StartClient(const std::string& programDir);
