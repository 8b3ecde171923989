/* Writes minidumps with MiniDumpWriteDump, as a program's crash handler or a debugger does,
 * for tools/test32.sh to read back:
 *   tarnwick_dump_writer crash OUT   CrashHere writes to address 0x10; the unhandled-exception
 *                                    filter writes OUT with the exception and exits with 3
 *   tarnwick_dump_writer pid N OUT   writes OUT of the running process N; exits with 0
 * Any failure exits with 1, bad arguments with 2. */
#include <windows.h>
#include <dbghelp.h>
#include <stdlib.h>
#include <string.h>

static const char* g_out;

static BOOL WriteDump(HANDLE process, DWORD pid, MINIDUMP_EXCEPTION_INFORMATION* mei) {
  HANDLE f = CreateFileA(g_out, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  BOOL ok;
  if (f == INVALID_HANDLE_VALUE) return FALSE;
  ok = MiniDumpWriteDump(process, pid, f, MiniDumpNormal, mei, NULL, NULL);
  CloseHandle(f);
  return ok;
}

static LONG WINAPI Filter(EXCEPTION_POINTERS* info) {
  MINIDUMP_EXCEPTION_INFORMATION mei;
  mei.ThreadId = GetCurrentThreadId();
  mei.ExceptionPointers = info;
  mei.ClientPointers = FALSE;
  ExitProcess(WriteDump(GetCurrentProcess(), GetCurrentProcessId(), &mei) ? 3 : 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

/* Exported, so that the dump's reader names it from the file's exports. */
__declspec(dllexport) __declspec(noinline) void __stdcall CrashHere(volatile int* p) {
  *p = 1;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "crash") == 0) {
    g_out = argv[2];
    SetUnhandledExceptionFilter(Filter);
    CrashHere((volatile int*)0x10);
    return 1;
  }
  if (argc == 4 && strcmp(argv[1], "pid") == 0) {
    DWORD pid = (DWORD)strtoul(argv[2], NULL, 10);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    BOOL ok;
    if (process == NULL) return 1;
    g_out = argv[3];
    ok = WriteDump(process, pid, NULL);
    CloseHandle(process);
    return ok ? 0 : 1;
  }
  return 2;
}
