// Calls zlib through its DLL (linked with the import library libz.dll.a): a program that the import
// check of tumbo.exe must reject, as it needs zlib1.dll beside it.
#include <zlib.h>

int main() { return zlibVersion()[0] == '1' ? 0 : 1; }
