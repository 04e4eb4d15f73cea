// <windows.h> for the Windows platform code, included only through this header: it leaves out
// the rarely used parts and the min/max macros, and undefines the macros by which <windows.h>
// would rename the program's own Yield(), ReplaceFile() and MessageBox names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef Yield
#undef ReplaceFile
#undef MessageBox
