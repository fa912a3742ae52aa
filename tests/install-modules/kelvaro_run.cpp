// The stand-in of another rotation product's start-up program, kelvarorun.exe: it runs from the
// start-up folder and waits for messages until it is ended, as such a program keeps running.
#include "windows.h"

MODULE_EXPORT int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    }
    return 0;
}
