// Identifiers of the program's resources (tumbo.rc), shared with the code that loads them. Plain
// macros, as the resource compiler reads this file too.
#pragma once

// The program's icon, in several sizes; the lowest icon identifier is the one that the shell
// shows for the executable.
#define TUMBO_ICON 1
