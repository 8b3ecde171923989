/* A process for the live backend's test to look at: linked at 0x400000, it signals the
   event named on its command line once it runs, then waits to be ended (at most a minute). */
#include <windows.h>

int main(int argc, char** argv) {
  if (argc > 1) {
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
    if (ready != NULL) {
      SetEvent(ready);
      CloseHandle(ready);
    }
  }
  Sleep(60000);
  return 0;
}
