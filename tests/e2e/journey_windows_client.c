/* A Windows game client for the journey through Wine: it writes the folder it was started in
   to the file that the environment variable JOURNEY_RECORD names, then ends. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(void) {
    char folder[MAX_PATH];
    const char* record = getenv("JOURNEY_RECORD");
    const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
    if (record == NULL || length == 0 || length >= sizeof folder) {
        return 1;
    }
    FILE* out = fopen(record, "w");
    if (out == NULL) {
        return 1;
    }
    fprintf(out, "%s\n", folder);
    return fclose(out) == 0 ? 0 : 1;
}
