/*
 * Defines the one shared path buffer, all zeros until start-up fills it.
 */
#include "state/process_state.h"

char ProgramPath[kPathCapacity];
