/* A process with code that no module accounts for, for the test of `tarnwick-cli changes`,
   `memory`, `threads` and `hex` over a whole address space. Linked at 0x400000, it
     - allocates executable memory (two pages, the second one made inaccessible) and writes a
       few instructions there that sleep for ever,
     - starts a thread at them,
     - copies space_dll.dll (beside it) into executable private memory by hand, headers and
       sections, without the loader,
     - changes one byte of its own PE header (MajorLinkerVersion),
   then prints "code THREAD_START thread ID image BASE header ADDRESS" (hexadecimal, the
   thread's identifier in decimal), signals the event named on its command line and waits to
   be ended (at most a minute). Exit codes: 2 when a step fails, 3 when memory came above
   4 GiB. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static BYTE* Low(BYTE* p) {
  if ((ULONG_PTR)p >> 31 >> 1) ExitProcess(3);
  return p;
}

/* Code that calls Sleep(INFINITE) in a loop, for this program's own machine. */
static size_t SleepCode(BYTE* at) {
  const ULONG_PTR sleep = (ULONG_PTR)GetProcAddress(GetModuleHandleA("kernel32.dll"), "Sleep");
#ifdef _WIN64
  static const BYTE head[] = {0x48, 0x83, 0xEC, 0x28, 0xB9, 0xFF, 0xFF, 0xFF, 0xFF, 0x48, 0xB8};
  static const BYTE tail[] = {0xFF, 0xD0, 0xEB, 0xED}; /* call rax; jmp to mov ecx */
#else
  static const BYTE head[] = {0x68, 0xFF, 0xFF, 0xFF, 0xFF, 0xB8};
  static const BYTE tail[] = {0xFF, 0xD0, 0xEB, 0xF2}; /* call eax; jmp to push */
#endif
  memcpy(at, head, sizeof head);
  memcpy(at + sizeof head, &sleep, sizeof sleep);
  memcpy(at + sizeof head + sizeof sleep, tail, sizeof tail);
  return sizeof head + sizeof sleep + sizeof tail;
}

/* space_dll.dll's headers and sections at a new allocation; NULL when it cannot be read. */
static BYTE* CopyDll(void) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
  while (n > 0 && path[n - 1] != '\\') --n;
  strcpy(path + n, "space_dll.dll");
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (f == INVALID_HANDLE_VALUE) return NULL;
  static BYTE file[1 << 20];
  DWORD size = 0;
  BOOL ok = ReadFile(f, file, sizeof file, &size, NULL);
  CloseHandle(f);
  if (!ok || size < 0x200) return NULL;
  IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(file + ((IMAGE_DOS_HEADER*)file)->e_lfanew);
  BYTE* image = Low((BYTE*)VirtualAlloc(NULL, nt->OptionalHeader.SizeOfImage,
                                        MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  if (image == NULL) return NULL;
  memcpy(image, file, nt->OptionalHeader.SizeOfHeaders);
  IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
    if (s[i].PointerToRawData + s[i].SizeOfRawData <= size) {
      memcpy(image + s[i].VirtualAddress, file + s[i].PointerToRawData, s[i].SizeOfRawData);
    }
  }
  return image;
}

int main(int argc, char** argv) {
  BYTE* code =
      Low((BYTE*)VirtualAlloc(NULL, 0x2000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  DWORD old = 0;
  if (code == NULL || !VirtualProtect(code + 0x1000, 0x1000, PAGE_NOACCESS, &old)) return 2;
  SleepCode(code);
  FlushInstructionCache(GetCurrentProcess(), code, 0x1000);
  DWORD thread = 0;
  HANDLE h = CreateThread(NULL, 0, (LPTHREAD_START_ROUTINE)(void*)code, NULL, 0, &thread);
  if (h == NULL) return 2;
  BYTE* dll = CopyDll();
  if (dll == NULL) return 2;
  BYTE* base = (BYTE*)GetModuleHandleA(NULL);
  IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
  BYTE* field = &nt->OptionalHeader.MajorLinkerVersion;
  if (!VirtualProtect(base, 0x1000, PAGE_READWRITE, &old)) return 2;
  *field ^= 0x40;
  VirtualProtect(base, 0x1000, old, &old);
  printf("code %lx thread %lu image %lx header %lx\n", (unsigned long)(ULONG_PTR)code,
         (unsigned long)thread, (unsigned long)(ULONG_PTR)dll, (unsigned long)(ULONG_PTR)field);
  fflush(stdout);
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
